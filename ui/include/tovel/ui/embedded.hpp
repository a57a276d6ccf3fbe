#pragma once
// The web interface's build output, carried inside the program.

#include "tovel/shell/assets.hpp"

namespace tovel::ui {

shell::EmbeddedInterface embedded_interface();

}  // namespace tovel::ui
