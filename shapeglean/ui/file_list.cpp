// The file list and its adding threads (see file_list.h).
#include "ui/file_list.h"

#include <filesystem>
#include <string>

#include <QCoreApplication>
#include <QThread>

#include "app.h"
#include "bridge/extraction_interface.h"
#include "win32/directory_search.h"

namespace shapeglean {

using namespace palisk;

bool IsSupportedVisioFile(const CStdString& path) {
  FormatInfo info{};
  // The path goes to the engine as UTF-8; IsListableVisio decides from the result code and the
  // filled format info together.
  int32_t result = Extraction().Detect(path.ToUtf8(), &info);
  return IsListableVisio(result, info);
}

// ---- the rows ----

bool FileList::Add(FileItem item) {
  // The (folder, name) pair compares exactly, case included; for a duplicate the insert fails and
  // nothing is appended.
  if (!listed_.emplace(item.folder, item.name).second) return false;
  // The status always becomes the waiting text, whatever the candidate carried.
  item.status = LangString(164);
  items_.push_back(std::move(item));
  return true;
}

void FileList::RemoveAt(size_t index) {
  // The index must be below size(). The key is erased from listed_ through this reference before
  // the vector erase, which would invalidate it.
  const FileItem& removed = items_[index];
  listed_.erase({removed.folder, removed.name});
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
}

void FileList::Clear() {
  items_.clear();
  listed_.clear();
}

void FileList::Move(size_t from, size_t to) {
  // The row is copied out and erased, and `to` then counts positions in the shortened vector: with
  // 5 rows, Move(1, 3) puts row 1 at index 3. listed_ stays as it is, because the set of files
  // does not change.
  FileItem moved = items_[from];
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(from));
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(to), std::move(moved));
}

// ---- the adding threads ----

void FileAddingThreads::Start(std::function<void(KnownFiles&)> body, KnownFiles known) {
  // Ids start at 1 and only increase. The running count goes up before the thread exists, so
  // JoinAll never sees zero while a thread is still being started.
  const int id = ++next_id_;
  running_.fetch_add(1);
  threads_[id] = std::thread([this, id, body = std::move(body), known = std::move(known)]() mutable {
    // Each thread sets up its own string language before any LangString call.
    MapLanguageToStringLanguage();
    body(known);
    // The count drops before the post, so JoinAll can finish even if the message is never handled.
    running_.fetch_sub(1);
    window_.PostMessage(kMsgWorkerDone, static_cast<WPARAM>(id), 0);
  });
}

bool FileAddingThreads::Join(int id) {
  auto it = threads_.find(id);
  if (it == threads_.end()) return false;
  if (it->second.joinable()) it->second.join();
  threads_.erase(it);
  return true;
}

void FileAddingThreads::JoinAll() {
  // Events keep running while the threads finish, so a thread waiting on a message box can end;
  // each is then joined.
  while (running_.load() > 0) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(1);
  }
  for (auto& [id, thread] : threads_)
    if (thread.joinable()) thread.join();
  threads_.clear();
}

void FileAddingThreads::AddFolder(const QString& folder, KnownFiles known) {
  // The body captures this; the destructor's JoinAll keeps the object alive until every thread has
  // ended.
  Start([this, folder](KnownFiles& files) { AddFolderFiles(folder, files); }, std::move(known));
}

void FileAddingThreads::AddDrop(HDROP drop, KnownFiles known) {
  Start([this, drop](KnownFiles& files) { AddDroppedFiles(drop, files); }, std::move(known));
}

void FileAddingThreads::AddDroppedFiles(HDROP drop, KnownFiles& known) {
  // Index 0xFFFFFFFF asks DragQueryFile for the number of dropped paths.
  const unsigned count = DragQueryFile(drop, 0xFFFFFFFFu, nullptr);
  for (unsigned i = 0; i < count; ++i) {
    std::string path_utf8;
    DragQueryFile(drop, i, &path_utf8);
    QString path = QString::fromStdString(path_utf8);
    std::error_code ec;
    // The error code keeps a failing status check from throwing; such a path is treated as not a
    // folder.
    if (std::filesystem::is_directory(path_utf8, ec)) {
      AddFolderFiles(path, known);
    } else if (IsSupportedVisioFile(path)) {
      const qsizetype slash = path.lastIndexOf('/');
      // With no slash, lastIndexOf gives -1, so the folder is empty and the name is the whole
      // path.
      const QString folder = path.left(slash + 1), name = path.mid(slash + 1);
      // Recording the file in known stops a second drop entry, or a dropped folder holding the
      // same file, from posting it again.
      if (known.emplace(folder, name).second) PostCandidate(folder, name);
    } else {
      ShowLangMessageBox(window_.GetHWND(), 250, 190, MB_ICONWARNING);
    }
  }
  DragFinish(drop);
}

void FileAddingThreads::AddFolderFiles(const QString& folder, KnownFiles& known) {
  const QString dir = WithSlash(folder);
  std::vector<std::string> names;
  if (auto search = win32::DirectorySearch::Open(dir.toStdString() + "*.vsd")) {
    while (const win32::FoundEntry* entry = search->Next())
      if (!entry->is_directory) names.push_back(entry->name);
  }
  // A folder with no matching files shows a message and posts nothing.
  if (names.empty()) {
    ShowLangMessageBox(window_.GetHWND(), 136, 217, MB_ICONINFORMATION);
    return;
  }
  for (const std::string& name_utf8 : names) {
    const QString name = QString::fromStdString(name_utf8);
    // Known files are skipped before the engine's detection, which is the costly test.
    if (known.count({dir, name}) != 0) continue;
    if (!IsSupportedVisioFile(dir + name)) continue;
    known.emplace(dir, name);
    PostCandidate(dir, name);
  }
}

void FileAddingThreads::PostCandidate(const QString& folder, const QString& name) {
  // Allocated here and owned by the window once posted; the status stays empty because
  // FileList::Add sets it.
  auto* item = new FileItem{name, folder, LangString(159), CStdString(), CStdString()};
  window_.PostMessage(kMsgAddRow, 0, reinterpret_cast<LPARAM>(item));
}

}  // namespace shapeglean
