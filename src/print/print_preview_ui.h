#pragma once

#include "app/services.h"

namespace scaffaro {

// The program's print preview: modal, maximized, at 100 %.
PrintOutcome ShowPrintPreview(const PrintJob& job, Services& services);

} // namespace scaffaro
