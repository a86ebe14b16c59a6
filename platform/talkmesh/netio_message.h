// A received device text message: its key/value lines, read in either form.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rx::talkmesh {

class Message {
 public:
  // Parses one datagram. The text ends at the first NUL byte; lines end at LF
  // with an optional CR before it; a line is split at its first ':' and one
  // blank after the colon belongs to the separator. The first line must be
  // "Action" with a non-empty value. Lines without a colon or with an empty
  // key are skipped. nullopt when there is no such first line.
  static std::optional<Message> parse(const char* data, size_t size);

  std::string_view action() const { return view(pairs_.front().value); }
  // The text as received, up to its first NUL; terminated.
  const std::string& text() const { return text_; }
  // Value of the first line with this key.
  std::optional<std::string_view> find(std::string_view key) const;
  // Number of key/value lines, the Action line included.
  size_t size() const { return pairs_.size(); }

  // Decimal 32-bit integer value; blanks around it allowed.
  static std::optional<int> to_int(std::string_view value);

 private:
  struct Span {
    size_t pos;
    size_t len;
  };
  struct Pair {
    Span key;
    Span value;
  };
  Message() = default;
  std::string_view view(Span s) const { return std::string_view(text_).substr(s.pos, s.len); }

  // Offsets into text_, so copies and moves stay valid.
  std::string text_;
  std::vector<Pair> pairs_;
};

}  // namespace rx::talkmesh

// What a handler receives.
struct zv_netio_msg {
  rx::talkmesh::Message message;
  // Terminated copy of the action name for the C callers.
  std::string action;
};
