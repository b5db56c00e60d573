// The member-operation double (see member_double.h).
#include "member_double.h"

#include <fstream>
#include <iterator>

#include <sys/stat.h>

#include "ostrand/stream_output.h"

namespace vombril_test {

namespace {

// Points at the live MemberDouble. Record reads it, so the member operations may run only while
// one exists.
MemberDouble* active = nullptr;

int32_t Record(const char* path, KVB_FileHandle file, std::ostream* stream, ExtractOutputTarget* target,
               ExtractErrorCallback callback) {
  MemberCall call;
  call.path = path;
  struct stat st {};
  // Uses lstat so that a link at the path counts as absent. Only a regular file counts as
  // existing.
  call.existed = lstat(path, &st) == 0 && S_ISREG(st.st_mode);
  std::ifstream in(path, std::ios::binary);
  call.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  call.count_seen = target->count;
  call.callback = callback;
  call.stream = stream != nullptr;
  size_t index = active->calls.size();
  // The call's index picks its result, and calls past the list get 0. For example, results {0,
  // 3000} makes the third call return 0.
  int32_t result = index < active->results.size() ? active->results[index] : 0;
  // Only a zero result writes the bytes and advances the count. A nonzero result is still
  // recorded.
  if (result == 0) {
    if (stream != nullptr)
      KVB_WriteStream(stream, static_cast<int>(call.bytes.size()), call.bytes.data());
    else
      KVB_FileWrite(call.bytes.data(), 1, call.bytes.size(), file);
    target->count += static_cast<int32_t>(call.bytes.size());
  }
  active->calls.push_back(std::move(call));
  return result;
}

int32_t MemberText(const char* path, KVB_FileHandle output, ExtractOptionsV4*, ExtractOutputTarget* target,
                   int32_t, ExtractErrorCallback callback) {
  return Record(path, output, nullptr, target, callback);
}

int32_t MemberTextStream(const char* path, std::ostream* output, ExtractOptionsV4*, ExtractOutputTarget* target,
                         int32_t, ExtractErrorCallback callback) {
  return Record(path, nullptr, output, target, callback);
}

travix::InterfacePort Port() {
  travix::InterfacePort port;
  port.get_member_text = MemberText;
  port.get_member_text_stream = MemberTextStream;
  return port;
}
// Built once, so the pointer handed to SetInterfacePortForTesting stays valid for the program's
// life.
const travix::InterfacePort kPort = Port();

}  // namespace

MemberDouble::MemberDouble() {
  active = this;
  travix::SetInterfacePortForTesting(&kPort);
}

MemberDouble::~MemberDouble() {
  // Unbinds the port before clearing active, so no routed call reaches a null double.
  travix::SetInterfacePortForTesting(nullptr);
  active = nullptr;
}

}  // namespace vombril_test
