// External applications: a document, web address or application handed to the
// desktop. The addresses come from screen definitions, so the opener accepts only
// web, telephone and mail addresses and files of the data folder.
#include "core/mappobject.h"
#include "device/platformopen.h"

void TMAppObject::ExecExternApp(const QString& appName, const QString& appURL, const QString& errorMsg) {
    bool opened = false;
    try {
        if (appName.isEmpty())
            opened = OpenURL(appURL);
        else if (appName == QLatin1String("PDF"))
            opened = OpenPDF(appURL);
        else
            opened = OpenApp(appName, appURL);
    } catch (...) {
        opened = false;
    }
    if (!opened && !errorMsg.isEmpty())
        ShowErrorMsg(errorMsg);
}
