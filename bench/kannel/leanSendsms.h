// The lean sendsms client the Kannel benchmark measures the gateway against.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace quorvel::gateway::bench {

/// Sends GET requests to 127.0.0.1:port with up to \p window in flight,
/// each on a kept-alive connection of its own, and reads every answer;
/// nothing is stored. Returns how many were answered 2xx.
std::size_t sendAllLean(int port, const std::vector<std::string>& targets, std::size_t window);

} // namespace quorvel::gateway::bench
