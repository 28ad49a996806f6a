#pragma once
#include "../dump/encoding.h"
namespace kvx {
using dump::append_utf8;
using dump::Encoding;
using dump::encoding_named;
}  // namespace kvx
