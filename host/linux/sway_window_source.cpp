/*
 * Asks sway over its IPC socket which window is focused and caches the answer briefly. One
 * connection carries questions, each written and then answered before the next; a second carries
 * window events, read from the event loop. An event does not update the window, it only clears
 * fresh_, so the next Active call fetches the whole tree again and searches it. A failed question
 * closes its connection, and the next one reconnects.
 */
#include "host/linux/sway_window_source.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <cerrno>
#include <cstring>
#include <vector>

namespace pellamy {
namespace {

// i3 IPC: "i3-ipc", the payload's length and the message type as native
// 32-bit integers, the payload.
constexpr char kMagic[] = "i3-ipc";
constexpr size_t kMagicSize = 6;
constexpr size_t kHeaderSize = kMagicSize + 8;
constexpr uint32_t kGetTree = 4;
constexpr uint32_t kSubscribe = 2;
// Events have the high bit of their type set.
constexpr uint32_t kEventBit = 0x80000000u;
// A tree larger than this is not read.
constexpr uint32_t kMaxPayload = 64u << 20;
// How long one question may wait for sway's answer.
constexpr int kAnswerMs = 500;
// A tree read is good for the rest of the tracking step that read it.
constexpr auto kTreeLifetime = std::chrono::milliseconds(20);
constexpr char kScratchpad[] = "__i3_scratch";

// The focused window node below node, and whether it is in the scratchpad.
bool FindFocused(const QJsonObject& node, bool inScratchpad, QJsonObject& found,
                 bool& foundInScratchpad) {
  // The flag passes down to the children, so a window nested in containers under the scratchpad
  // workspace still counts.
  const bool scratch = inScratchpad || (node.value("type").toString() == "workspace" &&
                                        node.value("name").toString() == kScratchpad);
  if (node.value("focused").toBool() && node.contains("pid")) {
    found = node;
    foundInScratchpad = scratch;
    return true;
  }
  for (const char* list : {"nodes", "floating_nodes"}) {
    for (const QJsonValue& child : node.value(list).toArray()) {
      if (FindFocused(child.toObject(), scratch, found, foundInScratchpad)) return true;
    }
  }
  return false;
}

Rect RectOf(const QJsonObject& r) {
  const int x = r.value("x").toInt(), y = r.value("y").toInt();
  return Rect{x, y, x + r.value("width").toInt(), y + r.value("height").toInt()};
}

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL turns a closed peer into an error return; otherwise SIGPIPE would by default
    // end the program.
    const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Reads exactly size bytes, waiting at most kAnswerMs for each part.
bool ReadAll(int fd, char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, kAnswerMs);
    if (ready < 0 && errno == EINTR) continue;
    // Zero is the timeout; since the limit starts anew for each part, a reply that trickles in can
    // take longer than kAnswerMs in all.
    if (ready <= 0) return false;
    const ssize_t n = recv(fd, data + done, size - done, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string Message(uint32_t type, const std::string& payload) {
  std::string bytes(kMagic, kMagicSize);
  const auto length = static_cast<uint32_t>(payload.size());
  bytes.append(reinterpret_cast<const char*>(&length), 4);
  bytes.append(reinterpret_cast<const char*>(&type), 4);
  return bytes + payload;
}

}  // namespace

bool FocusedTreeWindow(const QJsonObject& tree, CompositorWindow& window) {
  QJsonObject node;
  bool inScratchpad = false;
  if (!FindFocused(tree, false, node, inScratchpad)) return false;
  window = CompositorWindow{};
  // Read as 64-bit, since toInt would give 0 for a number that does not fit an int.
  window.key = QString::number(node.value("id").toVariant().toLongLong()).toStdString();
  window.x11Window = static_cast<uint32_t>(node.value("window").toVariant().toLongLong());
  Rect frame = RectOf(node.value("rect").toObject());
  // The title bar lies above rect, so the frame's top moves up by its height: top 50 with a bar of
  // 25 becomes 25, the bottom stays.
  if (node.value("border").toString() == "normal") {
    frame.top -= node.value("deco_rect").toObject().value("height").toInt();
  }
  window.frame = frame;
  window.minimized = inScratchpad;
  const QString appId = node.value("app_id").toString();
  // XWayland windows have no app_id, so their X11 class is used instead.
  window.appClass =
      (appId.isEmpty() ? node.value("window_properties").toObject().value("class").toString()
                       : appId)
          .toStdString();
  window.title = node.value("name").toString().toStdString();
  return true;
}

SwayWindowSource::SwayWindowSource(std::string socketPath) : path_(std::move(socketPath)) {
  if (!Connect(requests_)) return;
  Subscribe();
}

SwayWindowSource::~SwayWindowSource() {
  // The notifier goes before its descriptor is closed, so it never watches a closed or reused one.
  notifier_.reset();
  for (int fd : {requests_, events_}) {
    if (fd >= 0) close(fd);
  }
}

bool SwayWindowSource::Connect(int& fd) const {
  sockaddr_un address{};
  // The path needs room for its terminating NUL, which the copy below includes.
  if (path_.empty() || path_.size() >= sizeof(address.sun_path)) return false;
  fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    close(fd);
    fd = -1;
    return false;
  }
  return true;
}

bool SwayWindowSource::Request(uint32_t type, const std::string& payload, std::string& reply) {
  if (requests_ < 0 && !Connect(requests_)) return false;
  char header[kHeaderSize];
  bool ok = WriteAll(requests_, Message(type, payload)) &&
            ReadAll(requests_, header, kHeaderSize) && std::memcmp(header, kMagic, kMagicSize) == 0;
  uint32_t length = 0, replyType = 0;
  if (ok) {
    std::memcpy(&length, header + kMagicSize, 4);
    std::memcpy(&replyType, header + kMagicSize + 4, 4);
    // This connection never subscribes, so the next message must be the answer to the question;
    // the length is checked before reply is resized to it.
    ok = replyType == type && length <= kMaxPayload;
  }
  if (ok) {
    reply.resize(length);
    ok = ReadAll(requests_, reply.data(), length);
  }
  if (!ok) {
    // A connection left in the middle of a message is of no further use.
    close(requests_);
    requests_ = -1;
  }
  return ok;
}

// Window events on a connection of their own, read from the event loop.
void SwayWindowSource::Subscribe() {
  if (!Connect(events_)) return;
  // Sway's reply to this is not awaited: ReadEvents later drops it, as its type lacks the event
  // bit.
  const std::string subscribe = Message(kSubscribe, "[\"window\"]");
  if (!WriteAll(events_, subscribe)) {
    close(events_);
    events_ = -1;
    return;
  }
  notifier_ = std::make_unique<QSocketNotifier>(events_, QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { ReadEvents(); });
}

void SwayWindowSource::ReadEvents() {
  char buffer[4096];
  // MSG_DONTWAIT keeps a wake-up without data from blocking the event loop.
  const ssize_t n = recv(events_, buffer, sizeof(buffer), MSG_DONTWAIT);
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
    // sway went away: no more events, and the next question says so.
    notifier_.reset();
    close(events_);
    events_ = -1;
    fresh_ = false;
    return;
  }
  if (n < 0) return;
  eventBytes_.append(buffer, static_cast<size_t>(n));
  // One read may hold several messages or part of one. With a length of 100, nothing is taken
  // until 114 bytes are there; the remainder waits in eventBytes_.
  while (eventBytes_.size() >= kHeaderSize) {
    uint32_t length = 0, type = 0;
    std::memcpy(&length, eventBytes_.data() + kMagicSize, 4);
    std::memcpy(&type, eventBytes_.data() + kMagicSize + 4, 4);
    if (eventBytes_.size() < kHeaderSize + length) break;
    eventBytes_.erase(0, kHeaderSize + length);
    if ((type & kEventBit) != 0) fresh_ = false;
  }
}

SourceAnswer SwayWindowSource::Active(CompositorWindow& window) {
  const auto now = std::chrono::steady_clock::now();
  // Even without events an answer ages out: read at 0 ms, it serves a call at 15 ms but not one at
  // 20 ms. Failures are cached the same way. The age counts from before the question was sent, so
  // time spent waiting uses it up.
  if (!fresh_ || now - read_ >= kTreeLifetime) {
    std::string tree;
    if (!Request(kGetTree, {}, tree)) {
      answer_ = SourceAnswer::Unavailable;
    } else {
      // fromRawData does not copy, so tree has to outlive the parse. Text that is not JSON gives
      // an empty object and so NoWindow.
      const QJsonDocument document = QJsonDocument::fromJson(
          QByteArray::fromRawData(tree.data(), static_cast<int>(tree.size())));
      answer_ = FocusedTreeWindow(document.object(), window_) ? SourceAnswer::Window
                                                              : SourceAnswer::NoWindow;
    }
    read_ = now;
    fresh_ = true;
  }
  if (answer_ == SourceAnswer::Window) window = window_;
  return answer_;
}

}  // namespace pellamy
