// Local IPv4 addresses of the machine.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace rx::talkmesh {

// Addresses of the interfaces that are up, in the system's order; loopback
// ones only when asked. nullopt when the system cannot list them.
std::optional<std::vector<std::string>> local_addresses(bool with_loopback);

// True for a dotted IPv4 text.
bool is_ipv4(const std::string& ip);

}  // namespace rx::talkmesh
