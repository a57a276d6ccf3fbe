#include "local_http.hpp"

#include <openssl/crypto.h>

#include <fstream>
#include <memory>

#include "tovel/shell/bridge.hpp"

namespace tovel::shell {

bool same_secret(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::expected<std::string, ScopeMiss> FileTickets::issue(const LocalScope& scope, const std::filesystem::path& path) {
  auto resolved = scope.resolve(path);
  if (!resolved) return std::unexpected(resolved.error());
  auto now = now_();
  Ticket ticket{random_token(), std::move(*resolved), now + kLife};
  auto secret = ticket.secret;
  std::lock_guard lock(mutex_);
  std::erase_if(tickets_, [&](const Ticket& t) { return t.expires < now; });
  if (tickets_.size() >= kMax) tickets_.pop_front();
  tickets_.push_back(std::move(ticket));
  return secret;
}

std::optional<std::filesystem::path> FileTickets::admits(std::string_view secret) {
  std::lock_guard lock(mutex_);
  auto now = now_();
  for (auto& t : tickets_) {
    if (t.expires >= now && same_secret(secret, t.secret)) {
      t.expires = now + kLife;
      return t.file;
    }
  }
  return std::nullopt;
}

namespace detail {

namespace {

// A file answer is written in pieces of this size.
constexpr std::size_t kFilePiece = std::size_t{64} << 10;

}  // namespace

void answer_local_file(const httplib::Request& req, httplib::Response& res, const LocalScope& scope,
                       const std::optional<std::filesystem::path>& only) {
  // The library would cut the asked range again out of the answer, which is already that range (and it gets
  // ranges past the end wrong): the answer below is final.
  const_cast<httplib::Request&>(req).ranges.clear();
  // The raw target: the path is percent-decoded once, by the scope's reader.
  std::string_view target = req.target;
  target.remove_prefix(std::min(target.size(), kLocalPrefix.size()));
  std::optional<std::string> range;
  if (req.has_header("Range")) range = req.get_header_value("Range");
  auto local = serve_local_file(scope, target, range);
  if (only && local.resolved != *only) {
    res.status = 401;
    res.set_content("unauthorized", "text/plain");
    return;
  }
  res.status = local.status;
  for (const auto& [name, value] : local.headers) res.set_header(name, value);
  if (!local.file) {
    res.set_content(local.body, local.content_type.c_str());
    return;
  }
  auto in = std::make_shared<std::ifstream>(local.file->path, std::ios::binary);
  res.set_content_provider(
      local.file->length, local.content_type,
      [in, first = local.file->offset](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        std::string piece(std::min(length, kFilePiece), '\0');
        in->seekg(static_cast<std::streamoff>(first + offset));
        in->read(piece.data(), static_cast<std::streamsize>(piece.size()));
        // A file cut short while it is sent ends the answer early.
        if (in->gcount() <= 0) return false;
        return sink.write(piece.data(), static_cast<std::size_t>(in->gcount()));
      });
}

}  // namespace detail

}  // namespace tovel::shell
