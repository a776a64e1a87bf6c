#pragma once
// Certificate trust shared by the HTTP and SMTP clients: peers are always
// verified (certificate chain and host name). When TAMBER_CA_FILE names a PEM
// file, its certificates are trusted in addition to the system's CA store.
typedef void CURL;

// Sets peer and host verification and the trusted CA certificates on a handle.
void ApplyTLSTrust(CURL* curl);

// Makes sure curl_global_init ran once before the first handle is created.
void EnsureCurlGlobalInit();
