#include "app/graphicssetup.h"

#include <QCoreApplication>
#include <QFileInfo>

void PrepareGraphicsBeforeApplication() {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION") && !QFileInfo::exists(QStringLiteral("/dev/dri")))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
}
