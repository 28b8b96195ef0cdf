// The browser pages the screen server serves, compiled into the program (a GResource made from
// data/pages at build time): only the addresses of this list are answered; no part of a request
// reaches the file system.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace feldora::remote {

struct PageFile {
    std::shared_ptr<const std::string> bytes;
    std::string contentType;
};

// The file at the request path `path` ("/alarm", "/seiten/alarm.js"); none for any other path.
std::optional<PageFile> pageFile(std::string_view path);
// The request paths of the list.
std::vector<std::string> pagePaths();

// The headers every answer of the screen server carries: a content security policy that allows
// nothing but the server's own files and WebSocket (no inline script, no frames), no sniffing of
// types, no referrer.
std::vector<std::pair<std::string, std::string>> pageHeaders();

} // namespace feldora::remote
