#pragma once

// Data shared by the colour mixers and the tool that builds the pigment table. Not for use by
// other modules.

namespace tarnwick::pigment_detail {

// One cubic term of the pigment polynomial: the powers of the concentrations c0..c3 (they sum to
// 3) and the term's contribution to red, green and blue per unit of the term.
struct PigmentTerm {
    int power[4];
    float rgb[3];
};

// The polynomial that maps four pigment concentrations to a colour, in evaluation order. The
// mixers evaluate the terms in exactly this order so that results are the same everywhere.
inline constexpr PigmentTerm kPigmentTerms[20] = {
    {{3, 0, 0, 0}, {0.07717053f, 0.02826978f, 0.24832992f}},
    {{0, 3, 0, 0}, {0.959123f, 0.8025653f, 0.03561839f}},
    {{0, 0, 3, 0}, {0.74683774f, 0.04868586f, 0.0f}},
    {{0, 0, 0, 3}, {0.9951814f, 0.9997815f, 0.997048f}},
    {{2, 1, 0, 0}, {0.04819146f, 0.83363783f, 0.32515377f}},
    {{1, 2, 0, 0}, {-0.6814695f, 1.461078f, 1.0698093f}},
    {{2, 0, 1, 0}, {0.2705842f, -0.1532487f, 1.9873506f}},
    {{1, 0, 2, 0}, {0.8047819f, 0.6709371f, 0.184245f}},
    {{2, 0, 0, 1}, {-0.35031003f, 1.3785583f, 3.68865f}},
    {{1, 0, 0, 2}, {1.0512805f, 1.9781524f, 2.8298907f}},
    {{0, 2, 1, 0}, {3.2160714f, 0.8127023f, 1.0338454f}},
    {{0, 1, 2, 0}, {2.7889338f, 0.4156555f, -0.04487295f}},
    {{0, 2, 0, 1}, {3.0216258f, 2.553741f, 0.32766113f}},
    {{0, 1, 0, 2}, {2.951247f, 2.812011f, 1.1757845f}},
    {{0, 0, 2, 1}, {2.8267705f, 0.79933035f, 1.8171526f}},
    {{0, 0, 1, 2}, {2.996911f, 1.2259306f, 1.8065366f}},
    {{1, 1, 1, 0}, {1.8739411f, 2.0502717f, -0.29835996f}},
    {{1, 1, 0, 1}, {2.5660956f, 7.034282f, 0.62575376f}},
    {{1, 0, 1, 1}, {4.083295f, -1.4040836f, 2.1499553f}},
    {{0, 1, 1, 1}, {6.000787f, 2.5555205f, 1.907395f}},
};

// The pigment table: 16 grid steps per channel, channel value = index / 15.
inline constexpr int kPigmentGridSteps = 16;
inline constexpr int kPigmentTableBytes =
    kPigmentGridSteps * kPigmentGridSteps * kPigmentGridSteps * 3;

// Byte offset of entry (red, green, blue index); red varies fastest.
constexpr int pigment_table_offset(int red_index, int green_index, int blue_index) {
    return ((blue_index * kPigmentGridSteps + green_index) * kPigmentGridSteps + red_index) * 3;
}

// Entries the table must hold exactly: grid indices, then c0, c1, c2 times 255.
struct PinnedPigmentEntry {
    int grid[3];
    unsigned char bytes[3];
};
inline constexpr PinnedPigmentEntry kPinnedPigmentEntries[6] = {
    {{0, 0, 0}, {124, 67, 63}},  // black
    {{15, 15, 15}, {0, 0, 0}},   // white: the fourth pigment alone
    {{15, 0, 0}, {0, 62, 191}},  // red
    {{0, 15, 0}, {83, 141, 0}},  // green
    {{0, 0, 15}, {176, 0, 15}},  // blue
    {{15, 15, 0}, {1, 211, 0}},  // yellow
};

// How many times this process has loaded the working pigment table (at most once).
int pigment_table_load_count();

}  // namespace tarnwick::pigment_detail
