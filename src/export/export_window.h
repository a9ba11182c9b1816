/*
 * Declares the export dialog, which keeps a reference to the shared services, and the function
 * that opens it modally.
 */
#pragma once

#include "app/services.h"

#include <QDialog>

namespace scaffaro {


class TfrmExpLibri : public QDialog {
    Q_OBJECT
public:
    TfrmExpLibri(Services& services, QWidget* parent = nullptr);

private:
    Services& m_services;
};

void OpenExportWindow(Services& services, QWidget* owner);

} // namespace scaffaro
