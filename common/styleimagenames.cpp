/*
 * Holds the fixed list of image names and answers whether a given text is one of them.
 */
#include "common/styleimagenames.h"

const QStringList& StyleImageNames() {
    // Built on the first call and kept until the program ends, so callers may hold the returned
    // reference.
    static const QStringList names = {
        "cb_unchecked", "rb_unchecked", "arrowright", "rb_checked", "cb_checked", "greenarrowup", "clock",
        "refresh",      "home",         "stop",       "phoneinfo",  "save",       "tree",         "help",
        "scan",         "info",         "camera",     "reminder",   "task",       "undo",         "zoomin",
        "zoomout",      "ok",           "phone",      "download",   "flagred",    "delete",       "search",
        "websearch",    "users",        "settings",   "dbcheck",    "timer",      "worker",       "closed",
        "picture",      "flaggreen",    "pushpin",    "microphone", "dbfind",     "arrowleft",    "pencil",
        "truck",        "copy",         "multidoc",   "favourites", "lightbulb",  "gmaps"};
    return names;
}

bool IsStyleImageName(const QString& name) {
    // A linear scan; " Home " matches "home", while an empty or blank name gives false.
    return StyleImageNames().contains(name.trimmed(), Qt::CaseInsensitive);
}
