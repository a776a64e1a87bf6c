#pragma once
// What shows the camera's live picture. The image widget of a screen's camera
// element implements it; the camera object calls it on the user-interface thread.
#include <QImage>
#include <QString>

class ICameraPreview {
public:
    virtual ~ICameraPreview() = default;
    // The newest camera frame.
    virtual void ShowCameraFrame(const QImage& frame) = 0;
    // The picture of a photo file (the photo waiting for confirmation).
    virtual void ShowCameraFile(const QString& fileName) = 0;
};
