/*
 * Sends one model request over a plain TCP socket and turns the HTTP answer into a ModelReply.
 * call_model splits the base URL, connects, sends head and body together, reads until the
 * connection ends, and then picks a parser by status and body shape. A body that is one JSON
 * message is copied directly, while an event stream goes through read_events. Failures are
 * reported in the reply rather than thrown by the transport helpers: status stays 0 until a status
 * line has been read, and model_error_text words its message from that.
 */
#include "model_client.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <optional>

namespace fake_claude {
namespace {

using nlohmann::json;

struct Address {
  std::string host;
  std::string port;
  std::string path_prefix;
};

std::optional<Address> parse_base_url(const std::string& url) {
  const std::string scheme = "http://";
  if (url.rfind(scheme, 0) != 0) return std::nullopt;
  const std::string rest = url.substr(scheme.size());
  const auto slash = rest.find('/');
  const std::string authority = rest.substr(0, slash);
  Address address;
  address.path_prefix = slash == std::string::npos ? "" : rest.substr(slash);
  // The request path is appended starting with its own slash, so trailing ones are dropped here to
  // avoid "//v1/messages".
  while (!address.path_prefix.empty() && address.path_prefix.back() == '/')
    address.path_prefix.pop_back();
  const auto colon = authority.rfind(':');
  address.host = authority.substr(0, colon);
  address.port = colon == std::string::npos ? "80" : authority.substr(colon + 1);
  if (address.host.empty()) return std::nullopt;
  return address;
}

// Owns the descriptor and closes it on every return path of call_model. Copying is deleted because
// two owners would close the same number twice. A negative value stands for a failed connect and
// is not closed.
class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

int connect_to(const Address& address) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(address.host.c_str(), address.port.c_str(), &hints, &found) != 0) return -1;
  int fd = -1;
  // Tries the resolved addresses in order and stops at the first that connects. A failed attempt
  // resets fd to -1, which both keeps the loop going and becomes the result when no address works.
  for (addrinfo* entry = found; entry != nullptr && fd < 0; entry = entry->ai_next) {
    fd = ::socket(entry->ai_family, entry->ai_socktype | SOCK_CLOEXEC, entry->ai_protocol);
    if (fd >= 0 && ::connect(fd, entry->ai_addr, entry->ai_addrlen) != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  ::freeaddrinfo(found);
  return fd;
}

bool send_all(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    // MSG_NOSIGNAL turns a connection closed by the peer into an error return; without it SIGPIPE
    // could end the process.
    const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads until the peer closes (every request says "Connection: close").
std::string read_all(int fd) {
  std::string data;
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    // An error ends the loop like an orderly close, so the caller gets whatever arrived and has to
    // judge it by its content.
    if (n <= 0) return data;
    data.append(chunk, static_cast<std::size_t>(n));
  }
}

// The content blocks of a streamed answer: content_block_start opens a
// block, text and input_json deltas fill it, content_block_stop closes it.
void read_events(const std::string& body, ModelReply& reply) {
  // Keyed by the event's index and ordered, so the final loop emits blocks in index order even if
  // their events interleave.
  std::map<int, json> blocks;
  std::map<int, std::string> partial_input;
  std::size_t pos = 0;
  while (pos < body.size()) {
    auto end = body.find('\n', pos);
    // The last line may lack a newline; treating the end of the body as its end keeps that event.
    if (end == std::string::npos) end = body.size();
    const std::string line = body.substr(pos, end - pos);
    pos = end + 1;
    // Only data lines carry JSON, so event names and blank separators are skipped. The parser
    // ignores the space after the colon and a trailing carriage return.
    if (line.rfind("data:", 0) != 0) continue;
    // With exceptions off, malformed JSON yields a discarded value, which is not an object and is
    // skipped below.
    const json event = json::parse(line.substr(5), nullptr, false);
    if (!event.is_object()) continue;
    const std::string type = event.value("type", "");
    const int index = event.value("index", 0);
    if (type == "message_start") {
      reply.input_tokens = event["message"]["usage"].value("input_tokens", 0LL);
    } else if (type == "content_block_start") {
      blocks[index] = event["content_block"];
    } else if (type == "content_block_delta") {
      const json& delta = event["delta"];
      if (delta.value("type", "") == "text_delta") {
        blocks[index]["text"] = blocks[index].value("text", "") + delta.value("text", "");
      } else if (delta.value("type", "") == "input_json_delta") {
        // A fragment need not be valid JSON by itself: "{\"comm" and "and\":\"ls\"}" only parse
        // once joined, so parsing waits for content_block_stop.
        partial_input[index] += delta.value("partial_json", "");
      }
    } else if (type == "content_block_stop") {
      if (partial_input.count(index) != 0) {
        json input = json::parse(partial_input[index], nullptr, false);
        // Input that does not parse becomes an empty object, so the block still has an object for
        // its input.
        blocks[index]["input"] = input.is_discarded() ? json::object() : input;
      }
    } else if (type == "message_delta") {
      reply.output_tokens = event["usage"].value("output_tokens", 0LL);
    }
  }
  // Blocks are handed over after the whole body is read, so one that never got its stop event is
  // kept too, though without its collected input.
  for (auto& [index, block] : blocks) reply.blocks.push_back(std::move(block));
}

}  // namespace

ModelReply call_model(const std::string& base_url, const json& request) {
  ModelReply reply;
  const auto address = parse_base_url(base_url);
  if (!address) return reply;
  Socket socket(connect_to(*address));
  if (socket.fd() < 0) return reply;
  const std::string body = request.dump();
  const std::string head = "POST " + address->path_prefix +
                           "/v1/messages HTTP/1.1\r\nHost: " + address->host + ":" + address->port +
                           "\r\nContent-Type: application/json\r\nanthropic-version: "
                           "2023-06-01\r\nx-api-key: fake-claude\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  if (!send_all(socket.fd(), head + body)) return reply;
  const std::string answer = read_all(socket.fd());
  const auto head_end = answer.find("\r\n\r\n");
  if (answer.rfind("HTTP/1.", 0) != 0 || head_end == std::string::npos) return reply;
  // In "HTTP/1.1 200 OK" the first space is at offset 8, so atoi starts at offset 9 and stops
  // after 200.
  reply.status = std::atoi(answer.c_str() + answer.find(' ') + 1);
  const std::string payload = answer.substr(head_end + 4);
  // Any status but 200 counts as a failure. An error body of another shape leaves error_message
  // empty while the status is still reported.
  if (reply.status != 200) {
    const json error = json::parse(payload, nullptr, false);
    if (error.is_object() && error["error"].is_object())
      reply.error_message = error["error"].value("message", "");
    return reply;
  }
  // An event stream is not one valid JSON document, so it comes out discarded here and falls
  // through to read_events.
  const json message = json::parse(payload, nullptr, false);
  if (message.is_object() && message["content"].is_array()) {
    for (const auto& block : message["content"]) reply.blocks.push_back(block);
    reply.input_tokens = message["usage"].value("input_tokens", 0LL);
    reply.output_tokens = message["usage"].value("output_tokens", 0LL);
  } else {
    read_events(payload, reply);
  }
  return reply;
}

std::string model_error_text(const ModelReply& reply, const std::string& base_url) {
  if (reply.status == 0) return "API Error: Connection error.";
  if (reply.status == 429) return "API Error: Request rejected (429) · " + reply.error_message;
  std::string text = "API Error: " + std::to_string(reply.status) + " " + reply.error_message;
  if (reply.status >= 500) {
    // Names the gateway as host and port, without scheme or path prefix; a URL that cannot be
    // split is shown as given.
    const auto address = parse_base_url(base_url);
    text +=
        ". This is a server-side issue, usually temporary — try again in a moment. If it "
        "persists, check your inference gateway (" +
        (address ? address->host + ":" + address->port : base_url) + ").";
  }
  return text;
}

}  // namespace fake_claude
