// Lists the paths a list file names (one a line) in the desktop program's
// file list the way the adding threads hand them over, duplicates
// included, on an offscreen window with a detection that takes every file;
// prints the number of rows listed. growth_quarnel.py times it on lists of
// growing length. Usage: shapeglean_filelist_driver <list file>
#include <cstdio>
#include <fstream>
#include <string>

#include <QApplication>

#include "app.h"
#include "bridge/extraction_interface.h"
#include "desktop_window.h"

using namespace shapeglean;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <list file>\n", argv[0]);
    return 2;
  }
  std::ifstream list(argv[1]);
  if (!list) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  palisk::ScriptedServices services;
  auto window = bench::OpenMainWindow(&services);
  for (std::string line; std::getline(list, line);) {
    if (line.empty()) continue;
    const QString path = QString::fromStdString(line);
    const qsizetype slash = path.lastIndexOf('/');
    FileItem item;
    item.name = path.mid(slash + 1);
    item.folder = path.left(slash + 1);
    item.encryption = "Unencrypted";
    window->AddFileItem(std::move(item));
  }
  std::printf("%zu rows\n", window->Files().size());
  window.reset();
  palisk::SetServices(nullptr);
  return 0;
}
