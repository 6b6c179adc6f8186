// A header of a folder that includes its includer back: what check_include_arrows.py must refuse.
#pragma once

#include "a/one.hpp"
