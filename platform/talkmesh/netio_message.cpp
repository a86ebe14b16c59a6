#include "platform/talkmesh/netio_message.h"

#include <charconv>
#include <cstring>

#include "platform/gbk.h"
#include "platform/talkmesh/talkmesh_win32_lib.h"

namespace rx::talkmesh {

std::optional<Message> Message::parse(const char* data, size_t size) {
  if (!data) return std::nullopt;
  const void* nul = std::memchr(data, '\0', size);
  if (nul) size = static_cast<size_t>(static_cast<const char*>(nul) - data);

  Message m;
  m.text_.assign(data, size);
  const std::string_view all(m.text_);
  size_t pos = 0;
  bool first = true;
  while (pos < all.size()) {
    size_t end = all.find('\n', pos);
    size_t next = end == std::string_view::npos ? all.size() : end + 1;
    size_t line_end = end == std::string_view::npos ? all.size() : end;
    if (line_end > pos && all[line_end - 1] == '\r') --line_end;
    std::string_view line = all.substr(pos, line_end - pos);
    size_t colon = line.find(':');
    if (colon != std::string_view::npos && colon > 0) {
      size_t vpos = colon + 1;
      if (vpos < line.size() && line[vpos] == ' ') ++vpos;
      m.pairs_.push_back({{pos, colon}, {pos + vpos, line.size() - vpos}});
    }
    if (first) {
      // The first line decides: it must be the Action line.
      if (m.pairs_.empty() || m.view(m.pairs_[0].key) != "Action" || m.pairs_[0].value.len == 0)
        return std::nullopt;
      first = false;
    }
    pos = next;
  }
  if (m.pairs_.empty()) return std::nullopt;
  return m;
}

std::optional<std::string_view> Message::find(std::string_view key) const {
  for (const Pair& p : pairs_) {
    if (view(p.key) == key) return view(p.value);
  }
  return std::nullopt;
}

std::optional<int> Message::to_int(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  if (!v.empty() && v.front() == '+') {
    v.remove_prefix(1);
    if (!v.empty() && v.front() == '-') return std::nullopt;
  }
  if (v.empty()) return std::nullopt;
  int out = 0;
  auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), out, 10);
  if (ec != std::errc() || ptr != v.data() + v.size()) return std::nullopt;
  return out;
}

}  // namespace rx::talkmesh

extern "C" {

int dll_zv_netio_action_pair_get_int_value(const zv_netio_msg* msg, const char* key, int* value) {
  if (!msg || !key || !value) return -1;
  auto v = msg->message.find(key);
  if (!v) return -1;
  auto n = rx::talkmesh::Message::to_int(*v);
  if (!n) return -1;
  *value = *n;
  return 0;
}

int dll_zv_netio_action_pair_get_str_value(const zv_netio_msg* msg, const char* key, char* buf,
                                           int size) {
  if (!buf || size < 1) return -1;
  buf[0] = '\0';
  if (!msg || !key) return -1;
  auto v = msg->message.find(key);
  if (!v) return -1;
  rx::gbk_copy(buf, static_cast<size_t>(size), *v);
  return v->size() < static_cast<size_t>(size) ? 0 : 1;
}

const char* dll_zv_netio_msg_action(const zv_netio_msg* msg) {
  return msg ? msg->action.c_str() : "";
}

const char* dll_zv_netio_msg_text(const zv_netio_msg* msg) {
  return msg ? msg->message.text().c_str() : "";
}

}  // extern "C"
