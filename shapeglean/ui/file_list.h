// The main window's file list: the rows (FileItem), owned by the
// user-interface thread, with the folder and name of each so that no file
// is listed twice; and the threads that add the drawings of a folder or of
// a drop.
//
// An adding thread never touches the rows: it starts with a copy of the
// folders and names listed, tests each file it finds and posts each
// accepted file it has not seen yet to the window as a candidate
// (kMsgAddRow); the window tests the candidate against the whole list
// before listing it. Each thread posts kMsgWorkerDone with its id as it
// ends, and the window joins it then.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "palisk/palisk.h"
#include "ui/file_item.h"

namespace shapeglean {

// Posted by an adding thread: lparam a new FileItem, which the window takes.
inline constexpr palisk::UINT kMsgAddRow = palisk::WM_USER + 50;
// Posted by an adding thread as it ends: wparam its id.
inline constexpr palisk::UINT kMsgWorkerDone = palisk::WM_USER + 60;

// The folder and name of files.
using KnownFiles = std::set<std::pair<QString, QString>>;

// Whether the drawing at `path` may be listed, as the engine detects it.
bool IsSupportedVisioFile(const palisk::CStdString& path);

class FileList {
 public:
  const std::vector<FileItem>& Items() const { return items_; }
  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  FileItem& operator[](size_t index) { return items_[index]; }
  const FileItem& operator[](size_t index) const { return items_[index]; }
  std::vector<FileItem>::iterator begin() { return items_.begin(); }
  std::vector<FileItem>::iterator end() { return items_.end(); }
  std::vector<FileItem>::const_iterator begin() const { return items_.begin(); }
  std::vector<FileItem>::const_iterator end() const { return items_.end(); }

  // Appends `item`, waiting for conversion, unless a row of the same folder
  // and name (exact) is listed; answers whether it did.
  bool Add(FileItem item);
  void RemoveAt(size_t index);
  void Clear();
  // Moves row `from` to position `to` (both below size()).
  void Move(size_t from, size_t to);
  void Sort(SortColumn column, bool descending) { SortFileItems(items_, column, descending); }
  // The folders and names listed, for a thread to start with.
  const KnownFiles& Known() const { return listed_; }

 private:
  std::vector<FileItem> items_;
  // The folder and name of every row, so that adding a file looks for it
  // without a walk of the whole list.
  KnownFiles listed_;
};

// The adding threads of `window`, which receives their messages.
class FileAddingThreads {
 public:
  explicit FileAddingThreads(palisk::CWindowWnd& window) : window_(window) {}
  ~FileAddingThreads() { JoinAll(); }
  FileAddingThreads(const FileAddingThreads&) = delete;
  FileAddingThreads& operator=(const FileAddingThreads&) = delete;

  // Starts a thread that adds the drawings of `folder`; `known`: the files
  // listed now.
  void AddFolder(const QString& folder, KnownFiles known);
  // Starts a thread that adds the dropped drawings and the drawings of the
  // dropped folders, and then releases `drop`.
  void AddDrop(palisk::HDROP drop, KnownFiles known);
  // Joins thread `id`, which has posted its end; false for no such thread.
  bool Join(int id);
  // Waits for every thread to end, running this thread's events meanwhile
  // (a thread may wait for a message box), and joins them.
  void JoinAll();

 private:
  void Start(std::function<void(KnownFiles&)> body, KnownFiles known);
  void AddDroppedFiles(palisk::HDROP drop, KnownFiles& known);
  void AddFolderFiles(const QString& folder, KnownFiles& known);
  void PostCandidate(const QString& folder, const QString& name);

  palisk::CWindowWnd& window_;
  int next_id_ = 0;
  std::map<int, std::thread> threads_;
  std::atomic<int> running_{0};
};

}  // namespace shapeglean
