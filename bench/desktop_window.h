// The desktop program's main window as the desktop benchmarks drive it:
// scripted services in place of the system's dialogs, the English skin,
// and the window made at its usual size (offscreen under QT_QPA_PLATFORM).
#pragma once

#include <memory>

#include "app.h"
#include "palisk/scripted_services.h"
#include "ui/quandel_mivo_wnd.h"

namespace bench {

inline std::unique_ptr<shapeglean::QuandelMivoWnd> OpenMainWindow(palisk::ScriptedServices* services) {
  palisk::SetServices(services);
  palisk::CPaintManagerUI::SetResourcePath(palisk::CPaintManagerUI::GetInstancePath() + "skin");
  palisk::CPaintManagerUI::SetResourceZip(shapeglean::SkinArchiveOf(shapeglean::kLanguageEnglish));
  shapeglean::SetStringLanguage(shapeglean::kLanguageEnglish);
  auto window = std::make_unique<shapeglean::QuandelMivoWnd>();
  window->Create(nullptr, "Shapeglean", palisk::WS_VISIBLE | palisk::WS_OVERLAPPEDWINDOW, 0, 0, 0, 600, 320);
  return window;
}

}  // namespace bench
