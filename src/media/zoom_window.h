#pragma once

#include "common/services.h"

#include <QDialog>
#include <QImage>

namespace scaffaro {

class PictureWidget;

// The cover at full size: a maximized window whose picture area is the
// screen less 60 × 90 pixels. A click on the picture or its panel closes it.
class TfrmZoom : public QDialog {
    Q_OBJECT
public:
    TfrmZoom(Services& services, QWidget* parent = nullptr);

    // The window shows a copy; nothing it does reaches the card.
    void setPicture(const QImage& picture);

public slots:
    void FormShow();
    void imgFotoClick();
    void panContainerClick();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Services& m_services;
    QWidget* m_panel = nullptr;
    PictureWidget* m_picture = nullptr;
};

// Opens a zoom window owned by the editor on a copy of the cover, modally.
void OpenZoomWindow(Services& services, const QImage& cover, QWidget* editor);

} // namespace scaffaro
