#pragma once

#include "common/services.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QTimer;

namespace scaffaro {

class PictureWidget;

// All covers full screen in record order, a new one every six seconds,
// until the picture or the panel around it is clicked. It reads the archive
// and the cover files by itself and never touches the editor's card.
class TfrmSlideshow_Libri : public QDialog {
    Q_OBJECT
public:
    TfrmSlideshow_Libri(Services& services, QWidget* parent = nullptr);

public slots:
    void FormShow();
    void TimerTimer();
    void cmdAvantiClick();
    void subApriFoto();
    void imgFotoClick();
    void panContainerClick();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Services& m_services;
    QWidget* m_panel = nullptr;
    PictureWidget* m_picture = nullptr;
    PictureWidget* m_startPicture = nullptr;
    QLabel* m_counter = nullptr;
    QPushButton* m_next = nullptr;
    QTimer* m_timer = nullptr;
    bool m_errorShown = false;
};

void OpenSlideshowWindow(Services& services, QWidget* editor);

} // namespace scaffaro
