// Any datagram through the message parser and the key lookups.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/talkmesh/netio_message.h"
#include "talkmesh_win32_lib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto m = rx::talkmesh::Message::parse(reinterpret_cast<const char*>(data), size);
  // Refusing a datagram is a valid outcome; one that is accepted must carry a non-empty action.
  if (!m) return 0;
  if (m->action().empty()) __builtin_trap();
  zv_netio_msg msg{*m, std::string(m->action())};
  // Keys of the input's own lines, so every line gets looked up, and a few
  // that are usually absent.
  std::vector<std::string> keys = {"Action", "Account", "MsgId", ""};
  const std::string& text = m->text();
  // For "A:1\nB" the first pass finds end 3 and colon 1, adds "A" and moves to 4. The second finds
  // no colon: npos is never below `end`, so nothing is added. The cap of 64 includes the four
  // fixed keys.
  for (size_t pos = 0; pos < text.size() && keys.size() < 64;) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    size_t colon = text.find(':', pos);
    if (colon < end) keys.push_back(text.substr(pos, colon - pos));
    pos = end + 1;
  }
  for (const std::string& k : keys) {
    const char* key = k.c_str();
    int v;
    dll_zv_netio_action_pair_get_int_value(&msg, key, &v);
    // Size 1 has room for the terminator alone; size 129 still leaves one guard byte in the
    // 130-byte buffer.
    for (int size_buf : {1, 2, 3, 16, 129}) {
      char buf[130];
      std::memset(buf, 0x5a, sizeof buf);
      int r = dll_zv_netio_action_pair_get_str_value(&msg, key, buf, size_buf);
      // The text must end inside the given size even when the call fails.
      if (std::strlen(buf) >= static_cast<size_t>(size_buf)) __builtin_trap();
      for (size_t i = static_cast<size_t>(size_buf); i < sizeof buf; ++i)
        if (buf[i] != 0x5a) __builtin_trap();
      // A return of 0 promises the whole value, so a shortened copy must return something else.
      if (r == 0) {
        auto v2 = msg.message.find(key);
        if (!v2 || *v2 != buf) __builtin_trap();
      }
    }
  }
  return 0;
}
