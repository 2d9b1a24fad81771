// Writing a whole buffer to a file descriptor, through short writes and
// interrupted calls.
#pragma once

#include <string>

namespace vorka {

// False, with errno set, when the descriptor refuses the rest.
bool WriteAll(int fd, const std::string& text);

} // namespace vorka
