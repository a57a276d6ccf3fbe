/*
 * Builds the default context from process-wide state, computing the data layout on first use.
 */
#include "tovel/folder/context.hpp"

namespace tovel::folder {

Context process_context() { return Context{data_location(), core::endpoints()}; }

}  // namespace tovel::folder
