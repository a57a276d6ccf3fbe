#pragma once
// One message on its way through a vector lane: read in steps into a buffer of
// the lane's own, handed to the hash a whole number of blocks at a time, with
// the padding after its last byte.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <system_error>
#include <utility>

#include "message_padding.hpp"

namespace tovel::hash::detail {

// `Block`: the hash's block size; `LengthBytes`: the size of the length field
// its padding ends with.
template <std::size_t Block, std::size_t LengthBytes>
class LaneInput {
 public:
  using Ready = std::expected<std::pair<const unsigned char*, std::size_t>, std::error_code>;

  // The buffer a lane needs for reads of at most `step` bytes: what is left of
  // a block, one read, and the padding.
  static constexpr std::size_t buffer_size(std::size_t step) { return step + 2 * Block; }

  LaneInput(unsigned char* buffer, std::size_t step) : buffer_(buffer), step_(step) {}

  // The blocks ready to hash (at least one), reading more first when less
  // than a block is left, or why there are none. `read(into, most, offset)`
  // reads up to `most` bytes of the message from `offset` on and gives their
  // number (0 at the end) or an error.
  template <class Read>
  Ready ready(Read&& read) {
    if (end_ - begin_ < Block) {
      std::memmove(buffer_, buffer_ + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
      while (end_ < Block && !padded_) {
        const auto n = read(buffer_ + end_, step_, total_);
        if (!n) return std::unexpected(n.error());
        if (*n == 0) {
          end_ = pad_message(buffer_, end_, total_, Block, LengthBytes);
          padded_ = true;
        } else {
          end_ += *n;
          total_ += *n;
        }
      }
    }
    return std::pair{static_cast<const unsigned char*>(buffer_ + begin_), (end_ - begin_) / Block};
  }

  void advance(std::size_t blocks) { begin_ += blocks * Block; }
  // Whether the padding went through: the lane's state is the digest.
  bool done() const { return padded_ && begin_ == end_; }

 private:
  unsigned char* buffer_;
  std::size_t step_;
  std::size_t begin_ = 0, end_ = 0;  // bytes not yet hashed
  std::uint64_t total_ = 0;          // bytes read
  bool padded_ = false;
};

}  // namespace tovel::hash::detail
