// The built-in piece: its instruments and its score, assembled into a module.
#pragma once
#include <string>

#include "xm_file.h"

bool composePiece(XmModule& module, std::string& error);
