#pragma once

// The dingbat faces whose codes have characters of their own in Unicode.
enum class Dingbats { Wingdings, Wingdings2, Wingdings3, Webdings, MtExtra };

// The character a face's code 0x20..0xFF stands for; 0 when Unicode has none for it.
char32_t dingbatChar(Dingbats face, unsigned char code);
