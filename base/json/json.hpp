// The JSON layer in one include: record declarations and their readers and
// writers (json/record.hpp), plain documents (json/plain.hpp).
#pragma once

#include "base/json/plain.hpp"
#include "base/json/record.hpp"
