// One conversion's waveforms, from a Value Change Dump, as an SVG picture.
#ifndef TOOLS_WAVEFORM_SVG_H
#define TOOLS_WAVEFORM_SVG_H

#include <string>

// Draws the first complete read (chip select low to high) in the dump at
// path, its clock pulses labelled with the bits they carry. On failure
// returns false and says why in *error.
bool conversionSvg(const std::string &path, std::string *svg, std::string *error);

#endif
