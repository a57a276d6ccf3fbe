/*
 * Opens ZIP archives through libzip, from a regular file or from bytes in memory, and reads whole
 * entries under a caller's size cap. Both ways of opening end in one owning handle that discards
 * the archive when destroyed; a memory archive also holds its bytes, because libzip reads them in
 * place. Names are looked up and listed as raw bytes, without conversion. Opening reports why it
 * failed, while reading an entry folds its failures into an empty result.
 */
#include "zip_archive.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovel::content {

namespace {

// zip_fdopen reports a bare code, so a temporary error object turns it into text. The text is
// copied before zip_error_fini frees what it may point into.
std::string zip_error_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

}  // namespace

std::expected<ZipArchive, ZipArchive::Failure> ZipArchive::open_file(const std::filesystem::path& path) {
  // Without O_NONBLOCK a FIFO would hold the reader until a writer came.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(Failure{OpenFailure::Io, {errno, std::generic_category()}, {}});
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // A folder can be opened for reading, so it is only told apart here.
    const int e = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return std::unexpected(Failure{OpenFailure::Io, {e, std::generic_category()}, {}});
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  int code = 0;
  // libzip takes over the descriptor on success only; after a failure it must still be closed
  // here.
  zip_t* z = zip_fdopen(fd, ZIP_RDONLY, &code);
  if (!z) {
    ::close(fd);
    return std::unexpected(Failure{OpenFailure::NotZip, {}, zip_error_text(code)});
  }
  return ZipArchive(std::unique_ptr<zip_t, Closer>(z), nullptr);
}

std::expected<ZipArchive, ZipArchive::Failure> ZipArchive::open_bytes(std::string bytes) {
  // On the heap the characters keep their address when the ZipArchive is moved; a short string
  // held directly would move them.
  auto held = std::make_shared<const std::string>(std::move(bytes));
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(held->data(), held->size(), 0, &error);
  if (!source) {
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return std::unexpected(Failure{OpenFailure::NotZip, {}, std::move(text)});
  }
  zip_t* z = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (!z) {
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    // Opening takes over the source only when it succeeds.
    zip_source_free(source);
    return std::unexpected(Failure{OpenFailure::NotZip, {}, std::move(text)});
  }
  zip_error_fini(&error);
  return ZipArchive(std::unique_ptr<zip_t, Closer>(z), std::move(held));
}

bool ZipArchive::contains(std::string_view name) const {
  // The copy supplies the terminating NUL that a string_view need not have.
  return zip_name_locate(zip_.get(), std::string(name).c_str(), ZIP_FL_ENC_RAW) >= 0;
}

std::optional<std::string> ZipArchive::read(std::string_view name, std::size_t cap) const {
  const zip_int64_t index = zip_name_locate(zip_.get(), std::string(name).c_str(), ZIP_FL_ENC_RAW);
  if (index < 0) return std::nullopt;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(zip_.get(), static_cast<zip_uint64_t>(index), 0, &st) != 0) return std::nullopt;
  if ((st.valid & ZIP_STAT_SIZE) && st.size > cap) return std::nullopt;
  zip_file_t* file = zip_fopen_index(zip_.get(), static_cast<zip_uint64_t>(index), 0);
  if (!file) return std::nullopt;
  // The declared size is the archive's word only: read no further than the cap.
  std::string out;
  char buffer[65536];
  while (true) {
    const zip_int64_t n = zip_fread(file, buffer, sizeof buffer);
    if (n < 0) {
      zip_fclose(file);
      return std::nullopt;
    }
    if (n == 0) break;
    // Checked before appending, so the result never passes the cap: with a cap of 100 and 60 bytes
    // held, 40 more are taken and 41 refused.
    if (out.size() + static_cast<std::size_t>(n) > cap) {
      zip_fclose(file);
      return std::nullopt;
    }
    out.append(buffer, static_cast<std::size_t>(n));
  }
  zip_fclose(file);
  return out;
}

std::vector<std::string> ZipArchive::names() const {
  std::vector<std::string> out;
  const zip_int64_t count = zip_get_num_entries(zip_.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(zip_.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    // An unreadable name becomes an empty string, which keeps positions equal to archive indexes.
    out.emplace_back(name ? name : "");
  }
  return out;
}

}  // namespace tovel::content
