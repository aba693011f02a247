// welcome_pictures.cpp: the welcome screen's five pictures, built in as raw RGBA
// (resources/welcome/*.rgba, drawn by resources/welcome/make_pictures.py) so that
// nothing is decoded at run time. The assembler includes the files whole; each
// picture is followed by an end label so that tests can check its size.
#include <cstdint>

#ifndef QX_WELCOME_DIR
#error "QX_WELCOME_DIR names the folder of the pictures"
#endif

#define QX_WELCOME_PICTURE(symbol, file)                                                        \
    __asm__(".section .rodata\n.balign 16\n.global " #symbol "\n.type " #symbol ", @object\n" #symbol \
            ":\n.incbin \"" QX_WELCOME_DIR "/" file "\"\n.global " #symbol "_end\n" #symbol "_end:\n" \
            ".byte 0\n.previous\n")

QX_WELCOME_PICTURE(welcome_emblem_rgba, "emblem.rgba");
QX_WELCOME_PICTURE(welcome_carthage_rgba, "carthage.rgba");
QX_WELCOME_PICTURE(welcome_great_wave_rgba, "great_wave.rgba");
QX_WELCOME_PICTURE(welcome_starry_night_rgba, "starry_night.rgba");
QX_WELCOME_PICTURE(welcome_sunrise_rgba, "sunrise.rgba");
