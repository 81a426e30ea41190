// IPTC datasets as JPEG carries them (APP13 "Photoshop 3.0" resource 0x0404) and as TIFF
// carries them (plain datasets).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vardelo {

class TIEIPTCInfoList;

// Replaces the list's content with the datasets found in `data`, which is either an APP13
// payload starting with "Photoshop 3.0" or plain datasets. Leaves UserChanged clear.
void ParseIptcBlock(const uint8_t* data, size_t length, TIEIPTCInfoList& list);

// Builds the IPTC block of `list`: with `photoshopHeader` the APP13 payload (header, resource
// 0x0404, datasets, padded to an even size), otherwise plain datasets led by the record
// version 2:0. An empty list gives an empty block. Dataset 2:0 and empty datasets of the list
// are not written.
std::vector<uint8_t> BuildIptcBlock(const TIEIPTCInfoList& list, bool photoshopHeader);

} // namespace vardelo
