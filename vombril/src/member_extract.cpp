// The per-file step of a job: every archived file in turn is unpacked to a
// path chosen here and, in text mode, handed to the extraction interface
// between its entry headers, then removed.
//
// Paths come from the archive and are untrusted: a file is unpacked only
// below the job's folder, by the plain parts of its stored path; every
// folder on the way is checked with lstat (a link or a file in the way fails
// the file) and the file itself is opened O_NOFOLLOW. Links in archives are
// never created. A text-mode copy is created O_EXCL in the private
// temporary folder before anything is unpacked into it, and removed on
// every path.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dalvex/cconv.h"
#include "dalvex/char_utils.h"
#include "dalvex/interface_port.h"
#include "dalvex/limit_cut.h"
#include "ostrand/stream_output.h"
#include "rar_job.h"

namespace vombril {

namespace {

constexpr int kTempAttempts = 100;
// The engine's status when its output is full, and the room its closing
// bytes (the escape that ends a stateful charset in ASCII) take at most.
constexpr int kConvOutputFull = 22;
constexpr size_t kClosingRoom = 16;
// The kind word the interface's member operations take for an archived file.
constexpr int32_t kArchivedFileKind = 2;

// In text mode the archived files of one call unpack together to at most
// what its budget has left (dalvex/call_budget.h: the larger of 64 times
// the archive's bytes over all its volumes and 256 MiB): a file past it
// gives 6005 and leaves no copy behind.
uint64_t UnpackRoom(const RarTextJob* job) {
  return job->budget != nullptr ? job->budget->unpacked_bytes_left : UINT64_MAX;
}

bool IsOneOf(const std::string& value, std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (strcasecmp(value.c_str(), name) == 0) return true;
  return false;
}

int32_t ClampCount(int64_t count) {
  return count > INT32_MAX ? INT32_MAX : count < INT32_MIN ? INT32_MIN : static_cast<int32_t>(count);
}

// The text-mode copy: <temporary name>.<ext>, created exclusively; a new
// name when another file took it first.
int CreateTempCopy(const std::string& extension, std::string* path, int* fd) {
  for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
    char name[kMaxPath];
    if (KVB_ASC_tmpnam(name) == nullptr) return FileCantWrite;
    std::string candidate = name;
    if (!extension.empty()) candidate += "." + extension;
    int f = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (f >= 0) {
      *path = candidate;
      *fd = f;
      return 0;
    }
    if (errno != EEXIST) break;
  }
  return FileCantWrite;
}

std::string JoinBelow(const std::string& folder, const std::vector<std::string>& parts) {
  std::string path = folder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path == "/") path.clear();
  for (const std::string& part : parts) path += "/" + part;
  return path;
}

// Makes the folders of `parts` below `folder` (all of them when `is_folder`,
// else all but the last) and opens the file of the last part.
int CreateBelow(const std::string& folder, const std::vector<std::string>& parts, bool is_folder,
                std::string* path, int* fd) {
  std::vector<std::string> walked;
  size_t folders = is_folder ? parts.size() : parts.size() - 1;
  for (size_t i = 0; i < folders; ++i) {
    walked.push_back(parts[i]);
    std::string p = JoinBelow(folder, walked);
    struct stat st {};
    if (lstat(p.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return CompressedFileInvalidfile;  // a link or a file in the way
    } else if (errno != ENOENT || (mkdir(p.c_str(), 0777) != 0 && errno != EEXIST)) {
      return FileCantWrite;
    }
  }
  *path = JoinBelow(folder, parts);
  if (is_folder) return 0;
  *fd = open(path->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (*fd >= 0) return 0;
  return errno == ELOOP ? CompressedFileInvalidfile : FileCantWrite;
}

// Unpacks the current entry into `fd` (at most `limit` bytes), closes it,
// and removes `path` when that failed. In text mode what it unpacked is
// taken from the call's budget.
int Unpack(RarTextJob* job, int fd, const std::string& path, uint64_t limit) {
  int rc = job->archive.ExtractTo(fd, limit);
  if (rc == 0 && job->text_mode() && job->budget != nullptr) {
    const off_t unpacked = lseek(fd, 0, SEEK_CUR);
    if (unpacked < 0 || !dalvex::SpendBytes(&job->budget->unpacked_bytes_left, static_cast<uint64_t>(unpacked)))
      rc = CompressedFileOutOfLimit;
  }
  if (close(fd) != 0 && rc == 0) rc = FileCantWrite;
  if (rc != 0) unlink(path.c_str());
  if (rc == FileCantWrite) job->stop = true;
  return rc;
}

// Name as shown in the entry headers, with this platform's separator.
std::string ShownName(std::string name) {
  for (char& c : name)
    if (c == '\\') c = '/';
  return name;
}

}  // namespace

int WriteEntryHeader(RarTextJob* job, const std::string& name, bool opening) {
  std::string text = opening ? "Filename:" + name + "\r\nContent:\r\n" : std::string("\r\n");
  std::string converted(6 * text.size() + 4, '\0');
  CconvSession session{};
  session.input = reinterpret_cast<const uint8_t*>(text.data());
  session.input_length = static_cast<int32_t>(text.size());
  session.output = reinterpret_cast<uint8_t*>(converted.data());
  session.output_capacity = static_cast<int32_t>(converted.size());

  // The mark goes only at the very start of an output: not after a member's
  // text, nor into a caller's output that already holds text.
  int64_t position = job->stream_output ? KVB_StreamTell(job->stream) : KVB_FileTell(job->output);
  CconvOptions options{};
  options.big_endian = job->options->big_endian;
  options.write_bom = job->count == 0 && position == 0 ? 1 : 0;
  options.substitute = 1;
  if (IsOneOf(job->charset, {"ISO-8859-1", "ChineseGBK", "ChineseBIG5", "KoreanKSC"}))
    options.substitute_low = options.substitute_high = '?';
  std::strncpy(options.language, job->language.c_str(), sizeof options.language - 1);
  options.line_end_flag = 1;
  options.line_end_form = job->mode;
  CconvCharsetOptions charset_options{};
  charset_options.big_endian = 1;
  charset_options.skip_invalid = 1;
  int status = 1;
  if (cconvInitConvert(&session, &options, job->charset.c_str()) == 0 &&
      cconvChgCharset(&session, &charset_options, "UTF-8") == 0) {
    status = cconvConvert(&session);
    // The first room is a guess that holds most headers (a line end of a
    // four-byte charset takes eight bytes for one); when the engine fills
    // it, it goes on where it stopped in twice the room.
    while (status == kConvOutputFull && session.output_length > 0) {
      converted.resize(converted.size() * 2);
      session.output = reinterpret_cast<uint8_t*>(converted.data());
      session.output_capacity = static_cast<int32_t>(converted.size());
      status = cconvConvert(&session);
    }
    if (status == 0 && converted.size() - static_cast<size_t>(session.output_length) < kClosingRoom) {
      converted.resize(converted.size() + kClosingRoom);
      session.output = reinterpret_cast<uint8_t*>(converted.data());
      session.output_capacity = static_cast<int32_t>(converted.size());
    }
  }
  cconvTermConvert(&session);
  if (status != 0 || session.output_length <= 0) return FileCantWrite;
  int32_t length = session.output_length;

  // The header's own session began in the charset's initial state and its
  // closing bytes are part of `converted`. The caller's limit on the output
  // and the call's text budget both bound the header: at either, nothing
  // more is written, and a cut closes an ISO-2022 header left in a
  // double-byte set.
  int64_t room = INT64_MAX;
  if (job->flags_a & kFlagAOutputLimit) room = static_cast<int64_t>(job->options->length_limit) - job->count;
  if (job->budget != nullptr)
    room = std::min<int64_t>(room, static_cast<int64_t>(std::min<uint64_t>(job->budget->output_bytes_left, INT32_MAX)));
  int32_t result = 0;
  std::string_view close;
  const dalvex::LimitCut limit_cut(job->charset, job->options->big_endian != 0);
  const std::string_view header(converted.data(), static_cast<size_t>(length));
  if (room <= 0 || !limit_cut.Fits(header, static_cast<size_t>(room))) {
    if (room <= 0) return FileLengthOver;  // already at or past the bound: nothing more
    const dalvex::LimitCut::Cut cut = limit_cut.Within(header, static_cast<size_t>(room));
    length = static_cast<int32_t>(cut.keep);
    close = cut.close;
    result = FileLengthOver;
  }
  for (std::string_view part : {std::string_view(converted.data(), static_cast<size_t>(length)), close}) {
    if (part.empty()) continue;
    const int n = static_cast<int>(part.size());
    bool failed = job->stream_output ? KVB_WriteStream(job->stream, n, part.data()) != 0
                                     : KVB_FileWrite(part.data(), 1, part.size(), job->output) != part.size();
    if (failed) return FileCantWrite;
    job->count += n;
    if (job->budget != nullptr) dalvex::SpendBytes(&job->budget->output_bytes_left, static_cast<uint64_t>(n));
  }
  return result;
}

int ExtractCurrentFile(RarTextJob* job, const unrar::Entry& entry) {
  job->stop = false;
  std::string name = MemberNameUtf8(entry, HeaderSourceCharset(job->charset, job->language));
  bool by_path = job->decode_only() || (!job->text_mode() && !job->beside_output());

  if (entry.kind == unrar::Kind::kSymlink || entry.kind == unrar::Kind::kHardlink) return job->archive.Skip();
  if (entry.kind == unrar::Kind::kFolder) {
    int rc = job->archive.Skip();
    if (rc != 0 || !by_path) return rc;
    std::vector<std::string> parts;
    if (!SafePathParts(name, &parts)) return CompressedFileInvalidfile;
    if (JoinBelow(job->extract_dir, parts).size() >= kMaxPath) return FilePathTooLong;
    std::string path;
    int fd = -1;
    return CreateBelow(job->extract_dir, parts, true, &path, &fd);
  }
  if (entry.encrypted) {
    // Nothing here decrypts: with a password allowed the file counts as
    // one whose password did not match, and nothing is created either way.
    job->archive.Skip();
    return (job->flags_a & kFlagAPassword) ? PasswordMistake : Encrypted;
  }

  std::string path;
  int fd = -1;
  int rc = 0;
  uint64_t limit = UINT64_MAX;
  if (job->text_mode()) {
    limit = UnpackRoom(job);
    if (entry.size > limit) {
      job->archive.Skip();
      return CompressedFileOutOfLimit;
    }
    rc = CreateTempCopy(MemberExtension(name), &path, &fd);
  } else if (job->beside_output()) {
    std::string base = BaseName(name);
    size_t dot = base.rfind('.');
    path = job->extract_dir + (dot == std::string::npos ? base : base.substr(0, dot)) + ".txt";
    if (path.size() >= kMaxPath) {
      rc = FilePathTooLong;
    } else {
      fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd < 0) rc = errno == ELOOP ? CompressedFileInvalidfile : FileCantWrite;
      else job->member_outputs.push_back(path);
    }
  } else {
    std::vector<std::string> parts;
    if (!SafePathParts(name, &parts))
      rc = CompressedFileInvalidfile;
    else if (JoinBelow(job->extract_dir, parts).size() >= kMaxPath)
      rc = FilePathTooLong;
    else
      rc = CreateBelow(job->extract_dir, parts, false, &path, &fd);
  }
  if (rc != 0) {
    job->archive.Skip();
    if (rc == FileCantWrite) job->stop = true;
    return rc;
  }
  rc = Unpack(job, fd, path, limit);
  if (rc != 0) {
    if (job->beside_output() && !job->member_outputs.empty() && job->member_outputs.back() == path)
      job->member_outputs.pop_back();
    return rc;
  }
  if (!job->text_mode()) return 0;  // kept where it was unpacked

  ExtractOutputTarget* target = job->target;
  std::memset(target->path, 0, sizeof target->path);
  std::memcpy(target->path, job->output_path.data(), std::min(job->output_path.size(), kTargetPath - 1));
  std::string shown = ShownName(name);
  int result = 0;
  if (!(job->flags_b & kFlagBNoHeaders)) {
    int header = WriteEntryHeader(job, shown, true);
    if (header != 0) {
      unlink(path.c_str());
      job->stop = true;
      return header;
    }
  }
  target->count = ClampCount(job->count);
  result = job->stream_output ? travix::CallGetMemberTextStream(path.c_str(), job->stream, job->options, target,
                                                                kArchivedFileKind, job->callback)
                              : travix::CallGetMemberText(path.c_str(), job->output, job->options, target,
                                                          kArchivedFileKind, job->callback);
  ++job->members;
  int64_t before = job->count;
  job->count = target->count;
  // Without entry headers the closing line break follows text only: a
  // member that gave none adds nothing, so an archive without text leaves
  // an empty output, which is removed.
  bool closing = !(job->flags_b & kFlagBNoHeaders) || job->count != before;
  int header = closing ? WriteEntryHeader(job, shown, false) : 0;
  target->count = ClampCount(job->count);
  unlink(path.c_str());
  if (header != 0) {
    job->stop = true;
    return header;
  }
  return result;
}

int ProcessRarFile(RarTextJob* job) {
  for (;;) {
    unrar::Entry entry;
    int rc = job->archive.Next(&entry);
    if (rc == unrar::kEnd) return 0;
    if (rc != 0) return rc;
    int result = ExtractCurrentFile(job, entry);
    if (result == 0) continue;
    if (!job->stop && result > 10 && (job->flags_b & kFlagBContinue)) {
      job->last_member_error = result;
      continue;
    }
    if (!job->stop && result <= 10) continue;
    if (job->beside_output()) {
      for (const std::string& made : job->member_outputs) unlink(made.c_str());
      job->member_outputs.clear();
    }
    return result;
  }
}

}  // namespace vombril
