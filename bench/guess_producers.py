#!/usr/bin/python3
"""How well `velkris --guess` reads dumps that real producers wrote, beside
the plain method (the lag of greatest autocorrelation, skip = size mod lag).

Producers: a virtual X server's framebuffer (Xvfb -fbdir, depths 8, 16 and
24, with x11-apps clients and wallpapers drawn by ImageMagick's display),
as the XWD file it writes and as headerless framebuffers in other formats,
rows padded by zeros or by an older frame's stale bytes, with trailers;
encoders writing BMP, TGA (with and without the TGA 2.0 footer), XWD and
Netpbm; VGA palettes of 6-bit values before 8-bit pixels; 12-bit sensor
data in 16 bits. Pictures: sprites and tiles of Debian's game data
packages, wallpapers, skimage's and ImageMagick's images.

Whole sources are held out: the held-out set's image sets (frozen-bubble,
lbreakout2, desktop-base) and producers (netpbm's encoders, the X clients
xcalc, xterm, xedit, oclock, ico, xload, and the framebuffer formats
xrgb32, bgra32, rgb565be, rgb24, bgr24, stale padding, big-endian and
MSB-aligned little-endian sensors) never made a dump of the tuning set.
Once scored, a held-out set is tuned on too, and the next round holds out
new sources: held-out-2 (ffmpeg's encoders; supertux, hedgewars and MATE's
pictures; xfontsel, xclipboard, xditview, xbiff, xgc, xman) and held-out-3
(GraphicsMagick's encoders; freedroid, lincity-ng and UKUI's pictures;
bitmap, xconsole, xcutsel, xmore, xfd, xev) and held-out-4 (Python's
imaging library as the encoder; neverball, kobo-deluxe, tuxpaint and
Xfce's pictures; xmag, viewres, editres, x11perf) and held-out-5 (GDAL's
BMP and PNM drivers as the encoder; teeworlds, enigma and KDE Plasma's
pictures; xdaliclock, xosview, xbill, xteddy, xrubik, xcubes) and held-out-6
(OpenCV's BMP and PNM writers; extremetuxracer, berusky, xbubble and
tuxmath's pictures; xjump, xsol, xmahjongg, xboard, xskat) and held-out-7
(SDL's BMP writer through pygame; freeciv, crawl and tuxtype's pictures;
xaos, xarclock, xcolorsel, xpaint, xmountains) and held-out-8 (Qt's BMP
and PNM writers through PyQt5; tecnoballz, opencity and chromium-bsu's
pictures; xshogi, xgammon, xabacus, xdemineur, xkeycaps, xgalaga) and
held-out-9 (GIMP's BMP, TGA, XWD and Netpbm exporters; flare, widelands and
hex-a-hop's pictures; urxvt, xfig, xbomb, xpat2, xonix, xpenguins) and
held-out-10 (G'MIC's BMP, TGA and Netpbm writers; mirrormagic, pioneers,
lgeneral and fillets-ng's pictures, an equal share from each; gnuplot,
icewm, xsnow, xletters and the deco and penrose screen savers) and
held-out-11 (libvips' Netpbm writer; whichwayisup, dreamchess, marsshooter
and berusky2's pictures, an equal share from each; st, xpdf, xnethack and
the apple2, celtic and fireworkx screen savers) and held-out-12
(libjpeg-turbo's djpeg writers; circuslinux, penguin-command, gnujump and
sdl-ball's pictures, an equal share from each; xvkbd, xsok, xshisen,
xtron and the coral and swirl screen savers) and held-out-13 (Imlib2's
BMP, TGA and PPM savers; ceferino, solarwolf, airstrike and amoebax's
pictures, an equal share from each; dclock, xcolors, xvier, xsoldier,
xscavenger and the substrate screen saver) and held-out-14 (FreeImage's
BMP, TGA and Netpbm writers; hannah, meritous, pangzero and xblast-tnt's
pictures, an equal share from each; ace-freecell, xwelltris, xchain and the
truchet, attraction and vermiculate screen savers) and held-out-15
(Leptonica's BMP and Netpbm writers; biniax2, holotz-castle, gnurobbo and
bomberclone's pictures, an equal share from each; xball, xfishtank and the
maze, pacman, boxfit and xmatrix screen savers) and held-out-16 (DevIL's
BMP, TGA and PPM writers; ltris, atanks, lmarbles and btanks' pictures, an
equal share from each; xevil, xinv3d and the galaxy, kaleidescope,
rorschach and helix screen savers) and held-out-17 (Allegro 4's BMP and
TGA writers; caveexpress, zaz, foobillardplus and pokerth's pictures, an
equal share from each; kgames' xreversi and kspider and the greynetic,
qix, interference and munch screen savers) and held-out-18 (libgd's BMP
writer; netpanzer, madbomber, brainparty and tuxfootball's pictures, an
equal share from each; the wormhole, squiral, halftone, moire2, wander and
binaryring screen savers) and held-out-19 (stb_image_write's BMP and TGA
writers; starfighter, trackballs, pathological and freedink's pictures, an
equal share from each; kgames' kcribbage and xmille, ace-golf and the
anemone, cloudlife and xspirograph screen savers) and held-out-20
(GdkPixbuf's BMP saver; briquolo, bzflag, warmux and scorched3d's pictures,
an equal share from each; kgames' kdominos, ace-taipei and the kumppa,
xflame, euler2d and popsquares screen savers) and held-out-21 (SDL 1.2's
SDL_SaveBMP through ctypes, not the SDL 2 of held-out-7's pygame; glob2,
lugaru, pax-britannica and orbital-eunuchs-sniper's pictures, an equal
share from each; kgames' kthieves, xpuzzles' xtriangles and the hopalong,
fuzzyflakes, halo and whirlwindwarp screen savers) and held-out-22
(wxWidgets' BMP, TGA and PPM savers through wxPython; pekka-kana-2,
planetblupi, wizznic and plee-the-bear's pictures, an equal share from
each; the petri, xjack, polyominoes, starfish, nerverot and xlyap screen
savers) and held-out-23 (Java's javax.imageio BMP writer, OpenJDK 17's, through
a small Java program; lordsawar, boswars, endless-sky and megaglest's pictures,
an equal share from each; the abstractile, cynosure, crystal, apollonian, demon
and cwaves screen savers) and held-out-24 (the Tk Img extension's BMP and TGA
writers and Tk's own PPM writer, through tclsh; pipenightdreams, pysiogame,
triplea and wesnoth's pictures, an equal share from each; the penetrate,
triangle, xrayswarm, shadebobs, speedmine and rdbomb screen savers) and
held-out-25 (Allegro 5's BMP saver, its image addon's, through ctypes, not
the Allegro 4 of held-out-17; blockout2, manaplus, biloba and colobot's
pictures, an equal share from each; the anemotaxis, braid, bouboule,
epicycle, fiberlamp and interaggregate screen savers) and held-out-26
(Mono's libgdiplus BMP encoder, GDI+ through ctypes; pyracerz, starvoyager,
slimevolley and openssn's pictures, an equal share from each; the pedal,
piecewise, pyro, sierpinski, strange and rocks screen savers) and held-out-27
(OpenImageIO's BMP, TGA and Netpbm writers through its Python module;
blobwars, alienblaster, gigalomania and freegish's pictures, an equal share
from each; the blaster, compass, eruption, fluidballs, hexadrop and marbling
screen savers) and held-out-28
(Perl's Imager, its BMP, TGA and PNM writers, through a small Perl program;
overgod, njam, wing and Oxygen's icons' pictures, an equal share from each;
xpuzzles' xpyraminx, xmlink, xoct and xbarrel and the scooter and
slidescreen screen savers) and held-out-29 (the Irrlicht engine's BMP and
TGA writers through a small C++ program on a null device; moon-lander,
ketm, billard-gl and dustracing2d's pictures, an equal share from each;
the discrete, drift, flame, goop, imsmap and metaballs screen savers) and
held-out-30 (Free Pascal's fcl-image, its BMP, TGA and PNM writers, through a
small Pascal program; phlipple, tagua, pinball and qabcs' pictures, an equal
share from each; xpuzzles' xhexagons, xpanex and xmball, xsysinfo, xscorch
and xdesktopwaves).

    bench/guess --set producers-tune|producers-held-out|...|producers-held-out-30 [--jobs N] [--binary PATH] [--show-misses]
"""

import argparse
import concurrent.futures
import glob
import io
import os
import pathlib
import random
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import time

import numpy as np
from PIL import Image

ROOT = pathlib.Path(__file__).resolve().parent.parent
WORK = ROOT / "bench" / "work" / "guess-producers"
sys.path.insert(0, str(ROOT / "bench"))

SETS = {
    "tune": {
        "images": ["/usr/share/games/pingus/data/images/**/*.png", "/usr/share/backgrounds/gnome/*.webp",
                   "/usr/lib/python3/dist-packages/skimage/data/*.png"],
        "wallpapers": "/usr/share/backgrounds/gnome/*.webp",
        "encoder": "imagemagick",
        "clients": [["xclock", "-update", "1"], ["xeyes"], ["xlogo"], ["xmessage", "-center", "a dump of the screen"]],
        "framebuffers": [("native", "zeros"), ("native", "none")],
        "sensors": [("lsb", "<"), ("msb", ">")],
        "screens_from": 0,
        "seed": 5,
    },
    "held-out": {
        "images": ["/usr/share/games/frozen-bubble/gfx/**/*.png", "/usr/share/games/lbreakout2/gfx/**/*.png",
                   "/usr/share/desktop-base/**/*.png"],
        "wallpapers": "/usr/share/desktop-base/*/grub/*.png",
        "encoder": "netpbm",
        "clients": [["xcalc"], ["xterm", "-e", "ls -l /usr/bin | head -80; sleep 30"], ["xedit", "/etc/services"],
                    ["oclock"], ["ico"], ["xload"]],
        "framebuffers": [("xrgb32", "stale"), ("bgra32", "zeros"), ("rgb565be", "none"), ("rgb24", "stale"),
                         ("bgr24", "zeros"), ("native", "stale")],
        "sensors": [("lsb", ">"), ("msb", "<")],
        "screens_from": 2,
        "seed": 9,
    },
    # Scored once, after the tuning that the first two sets saw.
    "held-out-2": {
        "images": ["/usr/share/games/supertux2/images/**/*.png", "/usr/share/games/hedgewars/Data/Graphics/**/*.png",
                   "/usr/share/backgrounds/mate/**/*.jpg"],
        "wallpapers": "/usr/share/backgrounds/mate/*/*.jpg",
        "encoder": "ffmpeg",
        "clients": [["xfontsel"], ["xclipboard"], ["xditview"], ["xbiff"], ["xgc"], ["xman"]],
        "framebuffers": [("gray8", "stale"), ("rgb565le", "zeros"), ("bgrx32", "stale"), ("native", "zeros"),
                         ("rgb24", "none"), ("bgra32", "none")],
        "sensors": [("lsb", "<"), ("msb", ">")],
        "screens_from": 4,
        "seed": 13,
    },
    # Scored once, at the end of the tuning that saw the three sets above.
    "held-out-3": {
        "images": ["/usr/share/games/freedroid/**/*.png", "/usr/share/games/lincity-ng/**/*.png",
                   "/usr/share/backgrounds/*.jpg", "/usr/share/backgrounds/*.png"],
        "wallpapers": "/usr/share/backgrounds/*.jpg",
        "encoder": "graphicsmagick",
        "clients": [["bitmap"], ["xconsole"], ["xcutsel"], ["xmore", "/etc/services"], ["xfd", "-fn", "fixed"],
                    ["xev"]],
        "framebuffers": [("xrgb32", "zeros"), ("rgb565be", "stale"), ("bgr24", "none"), ("native", "stale"),
                         ("gray8", "none"), ("rgb565le", "none")],
        "sensors": [("lsb", ">"), ("msb", "<")],
        "screens_from": 1,
        "seed": 17,
    },
    # Scored once, at the end of the tuning that saw the four sets above.
    "held-out-4": {
        "images": ["/usr/share/games/neverball/**/*.png", "/usr/share/kobo-deluxe/gfx/*.png",
                   "/usr/share/tuxpaint/**/*.png", "/usr/share/backgrounds/xfce/*.[jp][pn]g"],
        "wallpapers": "/usr/share/backgrounds/xfce/*.[jp][pn]g",
        "encoder": "pil",
        "clients": [["xmag", "-source", "120x90+0+0"], ["viewres"], ["editres"],
                    ["x11perf", "-rect100", "-fg", "orange", "-bg", "navy"]],
        "framebuffers": [("bgrx32", "zeros"), ("rgb565le", "stale"), ("rgb24", "zeros"), ("native", "none"),
                         ("gray8", "zeros"), ("bgra32", "stale")],
        "sensors": [("msb", ">"), ("lsb", "<")],
        "screens_from": 3,
        "seed": 23,
    },
    # Scored once, at the end of the tuning that saw the five sets above.
    "held-out-5": {
        "images": ["/usr/share/games/teeworlds/data/**/*.png", "/usr/share/games/enigma/**/*.png",
                   "/usr/share/wallpapers/*/contents/images/*.jpg"],
        "wallpapers": "/usr/share/wallpapers/*/contents/images/*.jpg",
        "encoder": "gdal",
        "clients": [["xdaliclock"], ["xosview"], ["/usr/games/xbill"], ["/usr/games/xteddy"],
                    ["/usr/games/xrubik"], ["/usr/games/xcubes"]],
        "framebuffers": [("xrgb32", "none"), ("rgb565be", "zeros"), ("bgr24", "stale"), ("native", "zeros"),
                         ("gray8", "stale"), ("bgrx32", "none")],
        "sensors": [("msb", "<"), ("lsb", ">")],
        "screens_from": 5,
        "seed": 29,
    },
    # Scored once, at the end of the tuning that saw the six sets above.
    "held-out-6": {
        "images": ["/usr/share/games/etr/**/*.png", "/usr/share/berusky/**/*.png",
                   "/usr/share/xbubble/**/*.png", "/usr/share/tuxmath/**/*.[jp][pn]g"],
        "wallpapers": "/usr/share/tuxmath/images/backgrounds/*.jpg",
        "encoder": "opencv",
        "clients": [["/usr/games/xjump"], ["/usr/games/xsol"], ["/usr/games/xmahjongg"], ["/usr/games/xboard"],
                    ["/usr/games/xskat"]],
        "framebuffers": [("bgrx32", "stale"), ("rgb565be", "none"), ("rgb24", "zeros"), ("native", "none"),
                         ("gray8", "none"), ("bgra32", "zeros")],
        "sensors": [("lsb", "<"), ("msb", ">")],
        "screens_from": 4,
        "seed": 31,
    },
    # Scored once, at the end of the tuning that saw the seven sets above.
    "held-out-7": {
        "images": ["/usr/share/games/freeciv/[!f]*/*.png", "/usr/share/crawl/dat/tiles/*.png",
                   "/usr/share/tuxtype/**/*.[jp][pn]g"],
        "wallpapers": "/usr/share/tuxtype/images/backgrounds/*.jpg",
        "encoder": "pygame",
        "clients": [["xaos"], ["xarclock"], ["xcolorsel"], ["xpaint"], ["/usr/games/xmountains"]],
        "framebuffers": [("xrgb32", "zeros"), ("rgb565le", "stale"), ("bgr24", "zeros"), ("native", "stale"),
                         ("gray8", "zeros"), ("bgra32", "none")],
        "sensors": [("lsb", ">"), ("msb", "<")],
        "screens_from": 2,
        "seed": 37,
    },
    # Scored once, at the end of the tuning that saw the eight sets above.
    "held-out-8": {
        "images": ["/usr/share/games/tecnoballz/**/*.png", "/usr/share/games/opencity/**/*.png",
                   "/usr/share/games/chromium-bsu/png/*.[jp][pn]g"],
        "wallpapers": "/usr/share/games/tecnoballz/hires/[bst][hir]*.png",
        "encoder": "qt",
        "clients": [["/usr/games/xshogi", "-fsp", "/usr/games/gnushogi"], ["/usr/games/xgammon"], ["/usr/games/xabacus"],
                    ["/usr/games/xdemineur"], ["xkeycaps"], ["/usr/games/xgalaga"]],
        "framebuffers": [("rgb24", "stale"), ("bgrx32", "zeros"), ("rgb565be", "stale"), ("native", "zeros"),
                         ("gray8", "none"), ("xrgb32", "none")],
        "sensors": [("msb", ">"), ("lsb", "<")],
        "screens_from": 5,
        "seed": 41,
    },
    # Made before the tuning after held-out-8's scoring, to be scored once at its end.
    "held-out-9": {
        "images": ["/usr/share/games/flare/**/*.png", "/usr/share/games/widelands/data/**/*.png",
                   "/usr/share/games/hex-a-hop/**/*.png"],
        "wallpapers": "/usr/share/games/flare/mods/*/images/menus/backgrounds/*.png",
        "encoder": "gimp",
        "clients": [["urxvt", "-e", "sh", "-c", "ls -l /usr/share | head -60; sleep 30"], ["xfig"], ["/usr/games/xbomb"],
                    ["/usr/games/xpat2"], ["/usr/games/xonix"], ["xpenguins"]],
        "framebuffers": [("bgra32", "stale"), ("rgb565le", "none"), ("xrgb32", "zeros"), ("native", "stale"),
                         ("rgb24", "zeros"), ("gray8", "stale")],
        "sensors": [("msb", "<"), ("lsb", ">")],
        "screens_from": 3,
        "seed": 43,
    },
    # Made before the tuning after held-out-9's scoring, to be scored once at its end. Its pictures are
    # drawn evenly from each package, not by file count.
    "held-out-10": {
        "images": ["/usr/share/games/mirrormagic/**/*.png", "/usr/share/games/pioneers/**/*.png",
                   "/usr/share/games/lgeneral/**/*.bmp", "/usr/share/games/fillets-ng/images/**/*.png"],
        "even": True,
        "wallpapers": "/usr/share/games/fillets-ng/images/menu/*.png",
        "encoder": "gmic",
        "clients": [["gnuplot", "-persist", "-e", "set term x11; plot sin(x), cos(3*x)"], ["icewm"],
                    ["/usr/games/xsnow"], ["/usr/games/xletters"], ["/usr/libexec/xscreensaver/deco"],
                    ["/usr/libexec/xscreensaver/penrose"]],
        "framebuffers": [("xrgb32", "stale"), ("rgb565be", "zeros"), ("bgr24", "none"), ("native", "zeros"),
                         ("gray8", "stale"), ("rgb565le", "zeros")],
        "sensors": [("lsb", "<"), ("msb", ">")],
        "screens_from": 1,
        "seed": 47,
    },
    # Made after held-out-10's scoring, before the tuning that follows it, to be scored once at its
    # end. Its pictures are drawn evenly from each package.
    "held-out-11": {
        "images": ["/usr/share/games/whichwayisup/**/*.png", "/usr/share/games/dreamchess/**/*.png",
                   "/usr/share/games/marsshooter/**/*.[jp][pn]g", "/usr/share/games/berusky2/**/*.png"],
        "even": True,
        "wallpapers": "/usr/share/games/marsshooter/tex/background/*.jpg",
        "encoder": "vips",
        "clients": [["st", "-e", "sh", "-c", "ls -l /usr/lib | head -70; sleep 30"],
                    ["xpdf", "/usr/share/doc/libtasn1-doc/libtasn1.pdf"], ["/usr/games/xnethack"],
                    ["/usr/libexec/xscreensaver/apple2"], ["/usr/libexec/xscreensaver/celtic"],
                    ["/usr/libexec/xscreensaver/fireworkx"]],
        "framebuffers": [("bgrx32", "stale"), ("rgb565le", "stale"), ("rgb24", "zeros"), ("native", "none"),
                         ("gray8", "zeros"), ("rgb565be", "none")],
        "sensors": [("msb", "<"), ("lsb", ">")],
        "screens_from": 2,
        "seed": 53,
    },
    # Made after held-out-11's scoring, to be scored once. Its pictures are drawn evenly from each
    # package, the smaller first, as a share one can't fill goes to those after it; gnujump's skin drawn
    # after xjump (held-out-6's client) is left out.
    "held-out-12": {
        "images": ["/usr/share/games/circuslinux/**/*.png", "/usr/share/games/penguin-command/**/*.[jp][pn]g",
                   "/usr/share/games/gnujump/skins/[!x]*/**/*.png", "/usr/share/games/sdl-ball/**/*.[jp][pn]g"],
        "even": True,
        "wallpapers": "/usr/share/games/sdl-ball/default/gfx/bg/*.jpg",
        "encoder": "djpeg",
        "clients": [["xvkbd"], ["/usr/games/xsok"], ["/usr/games/xshisen"], ["/usr/games/xtron"],
                    ["/usr/libexec/xscreensaver/coral"], ["/usr/libexec/xscreensaver/swirl"]],
        "framebuffers": [("xrgb32", "zeros"), ("rgb565be", "stale"), ("bgr24", "stale"), ("native", "stale"),
                         ("gray8", "none"), ("bgra32", "zeros")],
        "sensors": [("lsb", "<"), ("msb", ">")],
        "screens_from": 4,
        "seed": 59,
    },
    # Made before any tuning of this round, to be scored once. Its pictures are drawn evenly from each
    # package, the smaller first.
    "held-out-13": {
        "images": ["/usr/share/games/ceferino/**/*.[jp][pn]g", "/usr/share/games/solarwolf/**/*.[gp][in][gf]",
                   "/usr/share/games/airstrike/**/*.png", "/usr/share/games/amoebax/**/*.png"],
        "even": True,
        "wallpapers": "/usr/share/games/amoebax/graphics/*Background.png",
        "encoder": "imlib2",
        "clients": [["dclock"], ["xcolors"], ["/usr/games/xvier"], ["/usr/games/xsoldier"],
                    ["/usr/games/xscavenger"], ["/usr/libexec/xscreensaver/substrate"]],
        "framebuffers": [("bgra32", "stale"), ("rgb565le", "zeros"), ("xrgb32", "none"), ("native", "zeros"),
                         ("rgb24", "stale"), ("gray8", "zeros")],
        "sensors": [("lsb", ">"), ("msb", "<")],
        "screens_from": 3,
        "seed": 61,
    },
    # Made after held-out-13's scoring, before this round's change, to be scored once. Its pictures are
    # drawn evenly from each package, the smaller first.
    "held-out-14": {
        "images": ["/usr/share/games/hannah/**/*.png", "/usr/share/games/meritous/**/*.png",
                   "/usr/share/perl5/auto/share/dist/Games-PangZero/*.[jp][pn]g",
                   "/usr/share/games/xblast-tnt/image/**/*.ppm"],
        "even": True,
        "wallpapers": "/usr/share/perl5/auto/share/dist/Games-PangZero/l[0-9].jpg",
        "encoder": "freeimage",
        "clients": [["/usr/games/ace-freecell"], ["/usr/libexec/xscreensaver/truchet"], ["/usr/games/xwelltris"],
                    ["/usr/libexec/xscreensaver/attraction"], ["/usr/games/xchain"],
                    ["/usr/libexec/xscreensaver/vermiculate"]],
        "framebuffers": [("rgb565le", "stale"), ("bgrx32", "zeros"), ("bgr24", "stale"), ("native", "none"),
                         ("gray8", "zeros"), ("rgb565be", "zeros")],
        "sensors": [("msb", ">"), ("lsb", "<")],
        "screens_from": 5,
        "seed": 67,
    },
    # Made after held-out-14's scoring, to be scored once. Its pictures are drawn evenly from each package,
    # the smaller first (holotz-castle's are TGA files, few of them big enough).
    "held-out-15": {
        "images": ["/usr/share/games/biniax2/**/*.png", "/usr/share/games/holotz-castle/**/*.tga",
                   "/usr/share/games/gnurobbo/**/*.[bp][mn][pg]", "/usr/share/games/bomberclone/**/*.png"],
        "even": True,
        "wallpapers": "/usr/share/games/biniax2/graphics/background*.png",
        "encoder": "leptonica",
        "clients": [["/usr/games/xball"], ["/usr/libexec/xscreensaver/maze"], ["/usr/games/xfishtank", "-d"],
                    ["/usr/libexec/xscreensaver/pacman"], ["/usr/libexec/xscreensaver/boxfit"],
                    ["/usr/libexec/xscreensaver/xmatrix"]],
        "framebuffers": [("bgra32", "none"), ("rgb565le", "zeros"), ("rgb24", "stale"), ("native", "zeros"),
                         ("gray8", "stale"), ("xrgb32", "stale")],
        "sensors": [("lsb", ">"), ("msb", ">")],
        "screens_from": 0,
        "seed": 71,
    },
    # Made after held-out-15's scoring, to be scored once. Its pictures are drawn evenly from each package,
    # the smaller first (ltris and atanks have few big enough, so btanks gives the most).
    "held-out-16": {
        "images": ["/usr/share/games/ltris/gfx/*.bmp", "/usr/share/games/atanks/**/*.bmp",
                   "/usr/share/lmarbles/gfx/**/*.bmp", "/usr/share/games/btanks/data/**/*.[jp][pn]g"],
        "even": True,
        "wallpapers": "/usr/share/games/btanks/data/tiles/splash_*.jpg",
        "encoder": "devil",
        "clients": [["/usr/games/xevil"], ["/usr/libexec/xscreensaver/galaxy"], ["/usr/games/xinv3d"],
                    ["/usr/libexec/xscreensaver/kaleidescope"], ["/usr/libexec/xscreensaver/rorschach"],
                    ["/usr/libexec/xscreensaver/helix"]],
        "framebuffers": [("rgb565be", "stale"), ("bgra32", "zeros"), ("xrgb32", "stale"), ("native", "none"),
                         ("bgr24", "zeros"), ("gray8", "none")],
        "sensors": [("msb", "<"), ("lsb", "<")],
        "screens_from": 2,
        "seed": 73,
    },
    # Made after held-out-16's scoring, to be scored once. Its pictures are drawn evenly from each package,
    # the smaller first (caveexpress has some forty).
    "held-out-17": {
        "images": ["/usr/share/games/caveexpress/pics/*.png", "/usr/share/games/zaz/*.[jp][pn]g",
                   "/usr/share/games/foobillardplus/**/*.[jp][pn]g", "/usr/share/games/pokerth/**/*.[jp][pn]g"],
        "even": True,
        "wallpapers": "/usr/share/games/zaz/level*.jpg",
        "encoder": "allegro",
        "clients": [["/usr/games/xreversi"], ["/usr/libexec/xscreensaver/greynetic"], ["/usr/games/kspider"],
                    ["/usr/libexec/xscreensaver/qix"], ["/usr/libexec/xscreensaver/interference"],
                    ["/usr/libexec/xscreensaver/munch"]],
        "framebuffers": [("rgb24", "none"), ("xrgb32", "zeros"), ("rgb565le", "none"), ("native", "stale"),
                         ("bgrx32", "stale"), ("gray8", "zeros")],
        "sensors": [("lsb", "<"), ("lsb", ">")],
        "screens_from": 1,
        "seed": 79,
    },
    # Made after held-out-17's scoring, to be scored once. Its pictures are drawn evenly from each package,
    # the smaller first (netpanzer and madbomber have few big enough, so tuxfootball gives the most).
    "held-out-18": {
        "images": ["/usr/share/games/netpanzer/pics/**/*.[bp][mn][pg]", "/usr/share/games/madbomber/images/**/*.png",
                   "/usr/share/games/brainparty/*.png", "/usr/share/games/tuxfootball/graphics/**/*.png"],
        "even": True,
        "wallpapers": "/usr/share/games/brainparty/menu_[bchmo]*.png",
        "encoder": "gd",
        "clients": [["/usr/libexec/xscreensaver/wormhole"], ["/usr/libexec/xscreensaver/squiral"],
                    ["/usr/libexec/xscreensaver/halftone"], ["/usr/libexec/xscreensaver/moire2"],
                    ["/usr/libexec/xscreensaver/wander"], ["/usr/libexec/xscreensaver/binaryring"]],
        "framebuffers": [("bgr24", "stale"), ("rgb565be", "zeros"), ("bgrx32", "none"), ("native", "zeros"),
                         ("gray8", "stale"), ("xrgb32", "stale")],
        "sensors": [("msb", "<"), ("msb", ">")],
        "screens_from": 0,
        "seed": 83,
    },
    # Made after held-out-18's scoring, to be scored once. Its pictures are drawn evenly from each package,
    # the smaller first (starfighter has fewer than thirty big enough, so the other three give the rest).
    "held-out-19": {
        "images": ["/usr/share/starfighter/gfx/*.[jp][pn]g", "/usr/share/games/trackballs/**/*.[jp][pn]g",
                   "/usr/share/games/pathological/**/*.[jp][pn]g", "/usr/share/games/dink/dink/**/*.[bB][mM][pP]"],
        "even": True,
        "wallpapers": "/usr/share/games/trackballs/images/*[dn].jpg",
        "encoder": "stb",
        "clients": [["/usr/games/kcribbage"], ["/usr/libexec/xscreensaver/anemone"], ["/usr/games/xmille"],
                    ["/usr/libexec/xscreensaver/cloudlife"], ["/usr/games/ace-golf"],
                    ["/usr/libexec/xscreensaver/xspirograph"]],
        "framebuffers": [("rgb565le", "zeros"), ("bgra32", "stale"), ("rgb24", "none"), ("native", "stale"),
                         ("gray8", "stale"), ("bgr24", "zeros")],
        "sensors": [("msb", ">"), ("lsb", ">")],
        "screens_from": 4,
        "seed": 89,
    },
    # Made after held-out-19, before its scoring, to be scored once. Its pictures are drawn evenly from each
    # package, the smaller first (briquolo has fewer than forty big enough, so the other three give the rest).
    "held-out-20": {
        "images": ["/usr/share/games/briquolo/**/*.[bp][mn][pg]", "/usr/share/games/bzflag/**/*.png",
                   "/usr/share/games/warmux/**/*.[jp][pn]g", "/usr/share/games/scorched3d/**/*.[bjp][mnp][pg]"],
        "even": True,
        "wallpapers": "/usr/share/games/warmux/map/*/sky.jpg",
        "encoder": "gdkpixbuf",
        "clients": [["/usr/games/kdominos"], ["/usr/libexec/xscreensaver/kumppa"], ["/usr/games/ace-taipei"],
                    ["/usr/libexec/xscreensaver/xflame"], ["/usr/libexec/xscreensaver/euler2d"],
                    ["/usr/libexec/xscreensaver/popsquares"]],
        "framebuffers": [("xrgb32", "stale"), ("rgb565le", "none"), ("bgr24", "zeros"), ("native", "none"),
                         ("gray8", "stale"), ("bgrx32", "zeros")],
        "sensors": [("lsb", "<"), ("msb", "<")],
        "screens_from": 3,
        "seed": 97,
    },
    # Made after held-out-20, to be scored once. Its pictures are drawn evenly from each package, the smaller
    # first (orbital-eunuchs-sniper and pax-britannica have some thirty big enough, so the other two give the
    # rest).
    "held-out-21": {
        "images": ["/usr/share/games/orbital_eunuchs_sniper/*.png", "/usr/share/pax-britannica/sprites/*.png",
                   "/usr/share/games/glob2/data/**/*.png", "/usr/share/games/lugaru/Textures/**/*.[jp][pn]g"],
        "even": True,
        "wallpapers": "/usr/share/games/lugaru/Textures/Skybox(*)/[BF]*.jpg",
        "encoder": "sdl12",
        "clients": [["/usr/games/kthieves"], ["/usr/libexec/xscreensaver/hopalong"], ["/usr/games/xtriangles"],
                    ["/usr/libexec/xscreensaver/fuzzyflakes"], ["/usr/libexec/xscreensaver/halo"],
                    ["/usr/libexec/xscreensaver/whirlwindwarp"]],
        "framebuffers": [("bgra32", "zeros"), ("rgb565be", "stale"), ("rgb24", "none"), ("native", "stale"),
                         ("gray8", "zeros"), ("xrgb32", "none")],
        "sensors": [("msb", "<"), ("lsb", ">")],
        "screens_from": 5,
        "seed": 101,
    },
    # Made before any tuning, to be scored once. Its pictures are drawn evenly from each package, the smaller
    # first (pekka-kana-2 has some fifty).
    "held-out-22": {
        "images": ["/usr/share/games/pekka-kana-2/**/*.[bp][mn][pg]", "/usr/share/planetblupi/image/**/*.png",
                   "/usr/share/games/wizznic/**/*.png", "/usr/share/games/plee-the-bear/**/*.[jp][pn]g"],
        "even": True,
        "wallpapers": "/usr/share/planetblupi/image/back-*.png",
        "encoder": "wx",
        "clients": [["/usr/libexec/xscreensaver/petri"], ["/usr/libexec/xscreensaver/xjack"],
                    ["/usr/libexec/xscreensaver/polyominoes"], ["/usr/libexec/xscreensaver/starfish"],
                    ["/usr/libexec/xscreensaver/nerverot"], ["/usr/libexec/xscreensaver/xlyap"]],
        "framebuffers": [("bgrx32", "stale"), ("rgb565be", "zeros"), ("rgb24", "stale"), ("native", "zeros"),
                         ("gray8", "none"), ("xrgb32", "zeros")],
        "sensors": [("lsb", ">"), ("lsb", "<")],
        "screens_from": 1,
        "seed": 103,
    },
    # Made after held-out-22's scoring, before any tuning, to be scored once. Its pictures are drawn evenly from
    # each package, the smaller first (lordsawar has some fifty big enough).
    "held-out-23": {
        "images": ["/usr/share/games/lordsawar/**/*.png", "/usr/share/games/boswars/**/*.png",
                   "/usr/share/games/endless-sky/images/**/*.[jp][pn]g",
                   "/usr/share/games/megaglest/**/*.[bjp][mnp][pg]"],
        "even": True,
        "wallpapers": "/usr/share/games/megaglest/techs/*/factions/*/loading_screen.jpg",
        "encoder": "imageio",
        "clients": [["/usr/libexec/xscreensaver/abstractile"], ["/usr/libexec/xscreensaver/cynosure"],
                    ["/usr/libexec/xscreensaver/crystal"], ["/usr/libexec/xscreensaver/apollonian"],
                    ["/usr/libexec/xscreensaver/demon"], ["/usr/libexec/xscreensaver/cwaves"]],
        "framebuffers": [("rgb565le", "stale"), ("xrgb32", "none"), ("bgr24", "zeros"), ("native", "stale"),
                         ("bgra32", "stale"), ("gray8", "zeros")],
        "sensors": [("msb", ">"), ("msb", "<")],
        "screens_from": 2,
        "seed": 107,
    },
    # Made after held-out-22's scoring, before any tuning, to be scored once. Its pictures are drawn evenly
    # from each package, the smaller first (pipenightdreams has some 140 big enough, its pipe tiles among them).
    "held-out-24": {
        "images": ["/usr/share/games/pipenightdreams/images/**/*.[jp][pn]g",
                   "/usr/share/games/pysiogame/res/**/*.[jp][pn]g", "/usr/share/games/triplea/assets/**/*.png",
                   "/usr/share/games/wesnoth/1.16/**/*.[jp][pn]g"],
        "even": True,
        "wallpapers": "/usr/share/games/wesnoth/1.16/data/core/images/story/landscape-*.jpg",
        "encoder": "tk",
        "clients": [["/usr/libexec/xscreensaver/penetrate"], ["/usr/libexec/xscreensaver/triangle"],
                    ["/usr/libexec/xscreensaver/xrayswarm"], ["/usr/libexec/xscreensaver/shadebobs"],
                    ["/usr/libexec/xscreensaver/speedmine"], ["/usr/libexec/xscreensaver/rdbomb"]],
        "framebuffers": [("bgrx32", "none"), ("rgb565le", "stale"), ("bgr24", "none"), ("native", "stale"),
                         ("gray8", "zeros"), ("bgra32", "stale")],
        "sensors": [("msb", ">"), ("msb", "<")],
        "screens_from": 4,
        "seed": 109,
    },
    # Made after held-out-24's scoring, before any tuning, to be scored once. Its pictures are drawn evenly
    # from each package, the smaller first (blockout2 has twenty, manaplus some forty-five big enough).
    "held-out-25": {
        "images": ["/usr/share/games/blockout2/images/*.[jp][pn]g", "/usr/share/manaplus/**/*.[jp][pn]g",
                   "/usr/share/biloba/[ce][on]*/*.png", "/usr/share/games/colobot/**/*.[jp][pn]g"],
        "even": True,
        "wallpapers": "/usr/share/games/colobot/textures/back*.png",
        "encoder": "allegro5",
        "clients": [["/usr/libexec/xscreensaver/anemotaxis"], ["/usr/libexec/xscreensaver/braid"],
                    ["/usr/libexec/xscreensaver/bouboule"], ["/usr/libexec/xscreensaver/epicycle"],
                    ["/usr/libexec/xscreensaver/fiberlamp"], ["/usr/libexec/xscreensaver/interaggregate"]],
        "framebuffers": [("xrgb32", "stale"), ("rgb565be", "none"), ("rgb24", "zeros"), ("native", "none"),
                         ("gray8", "stale"), ("bgra32", "zeros")],
        "sensors": [("lsb", ">"), ("msb", "<")],
        "screens_from": 0,
        "seed": 113,
    },
    # Made after held-out-24's scoring, before any tuning, to be scored once. Its pictures are drawn evenly
    # from each package, the smaller first (pyracerz, starvoyager and slimevolley have some twenty-five big
    # enough each, so openssn gives the rest).
    "held-out-26": {
        "images": ["/usr/share/games/pyracerz/**/*.png", "/usr/share/games/starvoyager/gfx/*.bmp",
                   "/usr/share/games/slimevolley/**/*.png", "/usr/share/games/openssn/images/*.png"],
        "even": True,
        "wallpapers": "/usr/share/games/openssn/images/*[sS]creen.png",
        "encoder": "gdiplus",
        "clients": [["/usr/libexec/xscreensaver/pedal"], ["/usr/libexec/xscreensaver/piecewise"],
                    ["/usr/libexec/xscreensaver/pyro"], ["/usr/libexec/xscreensaver/sierpinski"],
                    ["/usr/libexec/xscreensaver/strange"], ["/usr/libexec/xscreensaver/rocks"]],
        "framebuffers": [("xrgb32", "zeros"), ("rgb565be", "none"), ("rgb24", "zeros"), ("native", "none"),
                         ("gray8", "stale"), ("bgrx32", "stale")],
        "sensors": [("lsb", ">"), ("msb", "<")],
        "screens_from": 3,
        "seed": 127,
    },
    # Made after held-out-26 was built, before any tuning, to be scored once. Its pictures are drawn evenly from
    # each package, the smaller first (blobwars has some fifty big enough, alienblaster some seventy).
    "held-out-27": {
        "images": ["/usr/share/games/blobwars/gfx/**/*.[jp][pn]g", "/usr/share/games/alienblaster/images/*.bmp",
                   "/usr/share/gigalomania/gfx/*.[jp][pn]g", "/usr/share/games/freegish/**/*.png"],
        "even": True,
        "wallpapers": "/usr/share/games/blobwars/gfx/cutscenes/*.jpg",
        "encoder": "oiio",
        "clients": [["/usr/libexec/xscreensaver/blaster"], ["/usr/libexec/xscreensaver/compass"],
                    ["/usr/libexec/xscreensaver/eruption"], ["/usr/libexec/xscreensaver/fluidballs"],
                    ["/usr/libexec/xscreensaver/hexadrop"], ["/usr/libexec/xscreensaver/marbling"]],
        "framebuffers": [("bgr24", "stale"), ("rgb565le", "zeros"), ("bgra32", "none"), ("native", "stale"),
                         ("gray8", "zeros"), ("rgb565be", "stale")],
        "sensors": [("msb", ">"), ("lsb", "<")],
        "screens_from": 1,
        "seed": 131,
    },
    # Made after held-out-26 was built, before any tuning, to be scored once. Its pictures are drawn evenly from
    # each package, the smaller first (overgod has fourteen big enough, njam some twenty, wing some sixty, so
    # oxygen's icons give the rest).
    "held-out-28": {
        "images": ["/usr/share/games/overgod/gfx/*.bmp", "/usr/share/games/njam/**/*.[bjp][mnp][pg]",
                   "/usr/share/games/wing/images/*.[bjp][mnp][pg]", "/usr/share/icons/oxygen/base/**/*.png"],
        "even": True,
        "wallpapers": "/usr/share/games/njam/data/[msw]*.jpg",
        "encoder": "imager",
        "clients": [["/usr/libexec/xscreensaver/scooter"], ["/usr/games/xpyraminx"],
                    ["/usr/libexec/xscreensaver/slidescreen"], ["/usr/games/xmlink"], ["/usr/games/xoct"],
                    ["/usr/games/xbarrel"]],
        "framebuffers": [("rgb565le", "zeros"), ("bgra32", "none"), ("bgr24", "stale"), ("native", "zeros"),
                         ("xrgb32", "stale"), ("gray8", "none")],
        "sensors": [("lsb", "<"), ("msb", ">")],
        "screens_from": 4,
        "seed": 137,
    },
    # Made after held-out-28 was built, before any tuning, to be scored once. Its pictures are drawn evenly from
    # each package, the smaller first (moon-lander has some forty big enough, ketm and billard-gl some sixty, so
    # dustracing2d gives the rest).
    "held-out-29": {
        "images": ["/usr/share/games/moon-lander/images/**/*.[bjp][mnp][pg]", "/usr/share/games/ketm/*.bmp",
                   "/usr/share/games/billard-gl/Texturen/*/*.bmp", "/usr/share/games/dustracing2d/images/*.png"],
        "even": True,
        "wallpapers": "/usr/share/games/moon-lander/images/backgrounds/*.jpg",
        "encoder": "irrlicht",
        "clients": [["/usr/libexec/xscreensaver/discrete"], ["/usr/libexec/xscreensaver/drift"],
                    ["/usr/libexec/xscreensaver/flame"], ["/usr/libexec/xscreensaver/goop"],
                    ["/usr/libexec/xscreensaver/imsmap"], ["/usr/libexec/xscreensaver/metaballs"]],
        "framebuffers": [("rgb24", "stale"), ("rgb565le", "none"), ("bgrx32", "zeros"), ("native", "none"),
                         ("gray8", "stale"), ("rgb565be", "zeros")],
        "sensors": [("lsb", ">"), ("msb", ">")],
        "screens_from": 2,
        "seed": 139,
    },
    # Made after held-out-28 was built, before any tuning, to be scored once. Its pictures are drawn evenly from
    # each package, the smaller first (phlipple has seventeen big enough, tagua some twenty, pinball's tables some
    # twenty-five, so qabcs' pictures give the rest).
    "held-out-30": {
        "images": ["/usr/share/phlipple/**/*.png", "/usr/share/tagua/**/*.[bjp][mnp][pg]",
                   "/usr/share/games/pinball/**/*.[jp][pn]g", "/usr/share/qabcs/**/*.png"],
        "even": True,
        "wallpapers": "/usr/share/tagua/themes/wallpapers/*.jpg",
        "encoder": "fclimage",
        "clients": [["/usr/games/xhexagons"], ["xsysinfo"], ["/usr/games/xdesktopwaves"], ["/usr/games/xpanex"],
                    ["/usr/games/xscorch"], ["/usr/games/xmball"]],
        "framebuffers": [("bgrx32", "zeros"), ("rgb565be", "stale"), ("rgb24", "none"), ("native", "stale"),
                         ("gray8", "zeros"), ("bgra32", "stale")],
        "sensors": [("lsb", ">"), ("msb", "<")],
        "screens_from": 0,
        "seed": 149,
    },
}
OWN_PLACE = {"x11perf", "/usr/games/xsol", "/usr/games/xmahjongg", "/usr/games/xboard", "/usr/games/xgalaga",
             "xpenguins", "gnuplot", "icewm", "/usr/games/xsnow", "st", "/usr/games/xtron", "/usr/games/xsoldier",
             "/usr/games/xscavenger", "/usr/games/ace-freecell", "/usr/games/xwelltris", "/usr/games/xchain",
             "/usr/games/xfishtank", "/usr/games/xevil", "/usr/games/xinv3d", "/usr/games/ace-golf",
             "/usr/games/ace-taipei", "/usr/games/xdesktopwaves", "/usr/games/xscorch"}
SCREENS = [(640, 480), (800, 600), (1024, 768), (320, 240), (1280, 1024), (1920, 1080)]
DEPTHS = [8, 16, 24]
# The formats a picture may be shown in and count as right: red and blue
# swapped are alike, and so are 8-bit gray and indices.
SAME = [{"rgb24", "bgr24"}, {"rgbx32", "bgrx32"}, {"xrgb32", "xbgr32"}, {"rgba32", "bgra32"},
        {"argb32", "abgr32"}, {"rgb565le", "bgr565le"}, {"gray8"}, {"gray16le"}, {"gray16be"},
        {"gray12le"}, {"gray12be"}, {"rgb565be"}, {"xrgb1555le"}]


def alike(fmt):
    # The bench's bgra32 is opaque everywhere (alpha 255): shown with its
    # fourth byte as padding it is the same picture.
    if fmt == "bgra32":
        return {"rgba32", "bgra32", "rgbx32", "bgrx32"}
    return next((s for s in SAME if fmt in s), {fmt})


class Dump:
    def __init__(self, kind, source, data, width, skip, pixel, fmt, flip=False, rows=None):
        self.kind, self.source, self.data = kind, source, data
        self.width, self.skip, self.pixel, self.fmt, self.flip = width, skip, pixel, fmt, flip
        self.rows = rows


def load_rgb(path, rng, limit=(1280, 1024)):
    try:
        image = Image.open(path)
        image.load()
    except Exception:
        return None
    image = image.convert("RGB")
    if image.width > limit[0] or image.height > limit[1]:
        image.thumbnail(limit)
    if image.width < 16 or image.height < 8:
        return None
    return np.asarray(image)


def images_of(which, rng, count):
    """`count` pictures of the set's globs: drawn by file count, or, for an "even" set, an equal share from
    each glob (a share a glob can't fill goes to the others)."""
    patterns = SETS[which]["images"] if SETS[which].get("even") else [SETS[which]["images"]]
    pools = []
    for group in patterns:
        group = [group] if isinstance(group, str) else group
        paths = sorted(p for pattern in group for p in glob.glob(pattern, recursive=True))
        rng.shuffle(paths)
        pools.append(iter(paths))
    out = []
    for share, pool in enumerate(pools):
        wanted = (count - len(out)) // (len(pools) - share)
        taken = 0
        for path in pool:
            image = load_rgb(path, rng)
            if image is not None and image.shape[0] * image.shape[1] >= 2000:
                out.append((os.path.relpath(path, "/usr/share"), image))
                taken += 1
            if taken == wanted:
                break
    if len(pools) > 1:
        # Mixed, so that each kind of dump draws from every package.
        out = [out[i] for i in rng.permutation(len(out))]
    return out


def to_format(rgb, fmt):
    """h x w x 3 uint8 -> h x (w*pixel) uint8 of `fmt`."""
    h, w = rgb.shape[:2]
    r, g, b = (rgb[..., i].astype(np.uint16) for i in range(3))
    x = np.zeros((h, w), np.uint8)
    if fmt == "rgb24":
        return rgb.reshape(h, -1)
    if fmt == "bgr24":
        return rgb[..., ::-1].reshape(h, -1).copy()
    if fmt in ("bgrx32", "bgra32"):
        a = x if fmt == "bgrx32" else np.full((h, w), 255, np.uint8)
        return np.dstack([rgb[..., 2], rgb[..., 1], rgb[..., 0], a]).reshape(h, -1)
    if fmt == "xrgb32":
        return np.dstack([x, rgb[..., 0], rgb[..., 1], rgb[..., 2]]).reshape(h, -1)
    if fmt in ("rgb565le", "rgb565be"):
        word = (r >> 3 << 11 | g >> 2 << 5 | b >> 3).astype("<u2" if fmt.endswith("le") else ">u2")
        return word.view(np.uint8).reshape(h, -1)
    if fmt == "gray8":
        return np.rint(rgb @ np.array([0.299, 0.587, 0.114])).astype(np.uint8)
    raise ValueError(fmt)


def pad_rows(raster, stride, how, rng, stale_source=None):
    h, w = raster.shape
    if stride == w:
        return raster
    out = np.zeros((h, stride), np.uint8)
    if how == "stale" and stale_source is not None:
        src = np.resize(stale_source, (h, stride))
        out[:] = src
    out[:, :w] = raster
    return out


# --- Xvfb -------------------------------------------------------------------

def xwd_truth(data):
    for order in (">", "<"):
        fields = struct.unpack(order + "25I", data[:100])
        if fields[1] == 7:
            break
    header_size, ncolors, stride, height, bits = fields[0], fields[19], fields[12], fields[5], fields[11]
    byte_order, red = fields[7], fields[14]
    skip = header_size + 12 * ncolors
    fmt = {8: "gray8", 24: "rgb24" if byte_order == 1 else "bgr24"}.get(bits)
    if bits == 16:
        fmt = "rgb565be" if byte_order == 1 else "rgb565le"
    if bits == 32:
        fmt = "xrgb32" if byte_order == 1 else "bgrx32"
    return skip, stride, height, bits, fmt


def xvfb_screens(which, rng, wallpapers, display):
    """XWD framebuffers of an X server with clients on it."""
    out = []
    clients = SETS[which]["clients"]
    for i, depth in enumerate(DEPTHS * 3):
        w, h = SCREENS[(i + SETS[which]["screens_from"]) % len(SCREENS)]
        fbdir = tempfile.mkdtemp(prefix="xvfb")
        server = subprocess.Popen(["Xvfb", f":{display}", "-screen", "0", f"{w}x{h}x{depth}", "-fbdir", fbdir,
                                   "-nolisten", "tcp"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        env = dict(os.environ, DISPLAY=f":{display}")
        started = []
        try:
            time.sleep(0.8)
            if wallpapers and i % 2 == 0:
                paper = wallpapers[i % len(wallpapers)]
                started.append(subprocess.Popen(["display", "-window", "root", "-resize", f"{w}x{h}!", paper],
                                                env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
                time.sleep(1.5)
            for k in range(1 + i % 3):
                client = clients[(i + k) % len(clients)]
                geometry = f"+{rng.integers(0, max(1, w // 2))}+{rng.integers(0, max(1, h // 2))}"
                # x11perf, xsol, xmahjongg, xboard, xgalaga and xsoldier place their own windows and refuse
                # -geometry, xtron and xscavenger ignore it (xscavenger forks; its game ends with the server);
                # ace-freecell, ace-golf, ace-taipei and xchain refuse it too, xwelltris ignores it (xchain's wish, too,
                # ends with the server); xpenguins and xfishtank -d draw on the root window (xfishtank refuses
                # -geometry); xevil centres its own windows and xinv3d takes no options; xdesktopwaves draws on the
                # root window and refuses -geometry, xscorch takes only a size for it (--geometry WxH). A terminal's
                # -e takes the rest of its arguments.
                command = [client[0], "-geometry", "80x24" + geometry] + client[1:] if client[0] in ("xterm", "urxvt") \
                    else client if client[0] in OWN_PLACE else client + ["-geometry", geometry]
                started.append(subprocess.Popen(command,
                                                env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
            time.sleep(2.0)
            data = (pathlib.Path(fbdir) / "Xvfb_screen0").read_bytes()
        finally:
            for p in started:
                p.kill()
                p.wait()
            server.kill()
            server.wait()
            shutil.rmtree(fbdir, ignore_errors=True)
        out.append((f"xvfb {w}x{h}x{depth} {' '.join(c[0] for c in clients)}", data))
    return out


def framebuffer_dumps(which, screens, rng):
    dumps = []
    for name, data in screens:
        skip, stride, height, bits, fmt = xwd_truth(data)
        dumps.append(Dump("xwd", name, data, stride, skip, bits // 8, fmt, rows=height))
        pixels = np.frombuffer(data, np.uint8, stride * height, skip).reshape(height, stride)
        for target, padding in SETS[which]["framebuffers"]:
            if target == "native":
                raster, tfmt, pixel = pixels, fmt, bits // 8
            else:
                if bits == 8:
                    continue
                rgb = decode_native(pixels, fmt, stride)
                raster, tfmt = to_format(rgb, target), target
                pixel = {"rgb24": 3, "bgr24": 3, "rgb565be": 2, "rgb565le": 2, "gray8": 1}.get(target, 4)
            if padding != "none":
                extra = int(rng.choice([32, 64, 256, 4096]))
                width = (raster.shape[1] + extra - 1) // extra * extra
                if width == raster.shape[1]:
                    width += extra
                stale = np.roll(raster, 37, axis=0).reshape(-1) if padding == "stale" else None
                raster = pad_rows(raster, width, padding, rng, stale)
            width = raster.shape[1]
            if width > 65535:
                continue
            body = raster.tobytes()
            trailer = b"" if rng.random() < 0.5 else bytes(int(rng.integers(1, 4096)))
            dumps.append(Dump(f"framebuffer-{tfmt}-{padding}", name, body + trailer, width, 0, pixel, tfmt))
    return dumps


def decode_native(pixels, fmt, stride):
    h = pixels.shape[0]
    if fmt == "bgrx32":
        p = pixels.reshape(h, -1, 4)
        return p[..., 2::-1].copy()
    if fmt == "rgb565le":
        word = pixels.reshape(h, -1).view("<u2").astype(np.uint32)
        return np.dstack([(word >> 11) << 3, ((word >> 5) & 63) << 2, (word & 31) << 3]).astype(np.uint8)
    raise ValueError(fmt)


# --- encoders ---------------------------------------------------------------

def run(args, data):
    return subprocess.run(args, input=data, capture_output=True, check=True).stdout


def encoded_dumps(which, images, rng):
    dumps, requests = [], []
    encoder = SETS[which]["encoder"]
    for name, rgb in images:
        h, w = rgb.shape[:2]
        ppm = b"P6\n%d %d\n255\n" % (w, h) + rgb.tobytes()
        kinds = ["bmp24", "bmp8", "tga24", "tga24-footer", "tga8", "xwd", "ppm", "pgm16"]
        if encoder == "imagemagick":
            kinds.append("bmp32")
        if encoder == "pil":
            kinds = [k for k in kinds if k != "xwd"] + ["bmp32"]
        if encoder in ("gdal", "opencv"):
            kinds = ["bmp24", "bmp8", "ppm", "pgm16"]
        if encoder == "pygame":
            kinds = ["bmp24", "bmp32", "bmp8"]
        if encoder == "qt":
            kinds = ["bmp24", "bmp8", "ppm", "pgm8"]
        if encoder == "gmic":
            kinds = ["bmp24", "tga24", "tga24-footer", "ppm", "pgm8", "pgm16"]
        if encoder == "vips":
            kinds = ["ppm", "pgm8", "pgm16"]
        if encoder == "djpeg":
            kinds = ["bmp24", "bmp8", "tga24", "tga24-footer", "tga8", "ppm", "pgm8"]
        if encoder == "imlib2":
            kinds = ["bmp24", "tga24", "tga24-footer", "ppm"]
        if encoder == "freeimage":
            kinds = ["bmp24", "bmp32", "bmp8", "tga24", "tga24-footer", "tga8", "ppm", "pgm8", "pgm16"]
        if encoder == "leptonica":
            kinds = ["bmp24", "bmp8", "ppm", "pgm8", "pgm16"]
        if encoder == "devil":
            kinds = ["bmp24", "bmp32", "bmp8", "tga24", "tga24-footer", "tga8", "ppm"]
        if encoder == "allegro":
            kinds = ["bmp24", "bmp8", "tga24", "tga24-footer", "tga8"]
        if encoder == "gd":
            kinds = ["bmp24", "bmp8"]
        if encoder == "stb":
            kinds = ["bmp24", "bmp32", "tga24", "tga24-footer", "tga8"]
        if encoder == "gdkpixbuf":
            kinds = ["bmp24"]
        if encoder == "sdl12":
            kinds = ["bmp24", "bmp8"]
        if encoder == "wx":
            kinds = ["bmp24", "bmp8", "tga24", "tga24-footer", "ppm"]
        if encoder == "imageio":
            kinds = ["bmp24", "bmp32", "bmp8"]
        if encoder == "tk":
            kinds = ["bmp24", "bmp8", "tga24", "tga24-footer", "ppm"]
        if encoder == "allegro5":
            kinds = ["bmp24"]
        if encoder == "gdiplus":
            kinds = ["bmp24", "bmp32", "bmp8"]
        if encoder == "oiio":
            kinds = ["bmp24", "bmp32", "bmp8", "tga24", "tga24-footer", "tga8", "ppm", "pgm8"]
        if encoder == "imager":
            kinds = ["bmp24", "bmp8", "tga24", "tga8", "ppm", "pgm8", "pgm16"]
        if encoder == "irrlicht":
            kinds = ["bmp24", "tga24-footer"]
        if encoder == "fclimage":
            kinds = ["bmp24", "bmp32", "bmp8", "tga24", "ppm", "pgm8"]
        if encoder == "gimp":
            kinds = ["bmp24", "bmp8", "tga24", "tga24-footer", "tga8", "xwd", "ppm", "pgm8", "pgm16"]
        requests.append((name, kinds[int(rng.integers(len(kinds)))], ppm, w, h))
    if encoder == "gimp":
        written = encode_gimp(requests)
    else:
        written = []
        try:
            for _, kind, ppm, w, h in requests:
                try:
                    written.append(encode(kind, encoder, ppm, w, h))
                except (subprocess.CalledProcessError, ValueError):
                    written.append((None, None))
        finally:
            # The Tk encoder's X server runs from its first picture to its last.
            tk_stopped()
    for (name, kind, *_), (data, truth) in zip(requests, written):
        if truth is not None:
            dumps.append(Dump(f"{kind}", name, data, *truth))
    return dumps


def ffmpeg(ppm, codec, pix_fmt, *extra):
    return run(["ffmpeg", "-loglevel", "error", "-f", "image2pipe", "-c:v", "ppm", "-i", "-", "-pix_fmt", pix_fmt,
                *extra, "-f", "image2pipe", "-c:v", codec, "-"], ppm)


def encode_ffmpeg(kind, ppm, w, h):
    if kind == "bmp24":
        data = ffmpeg(ppm, "bmp", "bgr24")
        stride = (w * 3 + 3) // 4 * 4
        return data, (stride, len(data) - stride * h, 3, "bgr24", True)
    if kind == "bmp8":
        data = ffmpeg(ppm, "bmp", "pal8")
        stride = (w + 3) // 4 * 4
        return data, (stride, struct.unpack("<I", data[10:14])[0], 1, "gray8", True)
    if kind.startswith("tga"):
        return tga_truth(kind, ffmpeg(ppm, "targa", "pal8" if kind == "tga8" else "bgr24", "-rle", "0"), w, h)
    if kind == "xwd":
        data = ffmpeg(ppm, "xwd", "bgra")
        skip, stride, height, bits, fmt = xwd_truth(data)
        return data, (stride, skip, max(1, bits // 8), fmt, False)
    if kind == "ppm":
        data = ffmpeg(ppm, "ppm", "rgb24")
        return data, (w * 3, len(data) - w * 3 * h, 3, "rgb24", False)
    if kind == "pgm16":
        data = ffmpeg(ppm, "pgm", "gray16be")
        return data, (w * 2, len(data) - w * 2 * h, 2, "gray16be", False)
    raise ValueError(kind)


def encode_pil(kind, ppm, w, h):
    """Python's imaging library as an encoder: it writes no XWD, and every TGA it writes has the footer."""
    rgb = Image.open(io.BytesIO(ppm)).convert("RGB")

    def save(image, fmt):
        out = io.BytesIO()
        image.save(out, fmt)
        return out.getvalue()
    if kind in ("bmp24", "bmp32"):
        data = save(rgb if kind == "bmp24" else rgb.convert("RGBA"), "BMP")
        bits = struct.unpack("<H", data[28:30])[0]
        stride = (w * bits + 31) // 32 * 4
        return data, (stride, struct.unpack("<I", data[10:14])[0], bits // 8, "bgr24" if bits == 24 else "bgra32", True)
    if kind == "bmp8":
        data = save(rgb.quantize(colors=200), "BMP")
        stride = (w + 3) // 4 * 4
        return data, (stride, struct.unpack("<I", data[10:14])[0], 1, "gray8", True)
    if kind.startswith("tga"):
        data = save(rgb.quantize(colors=200) if kind == "tga8" else rgb, "TGA")
        if data[2] not in (1, 2, 3):
            return data, None
        bits = data[16]
        stride = w * bits // 8
        skip = 18 + data[0] + struct.unpack("<H", data[5:7])[0] * ((data[7] + 7) // 8)
        footer = data[-26:] if kind.endswith("footer") and data.endswith(b"TRUEVISION-XFILE.\0") else b""
        fmt = {8: "gray8", 24: "bgr24", 32: "bgrx32"}[bits]
        return data[: skip + stride * h] + footer, (stride, skip, bits // 8, fmt, (data[17] & 0x20) == 0)
    if kind == "ppm":
        data = save(rgb, "PPM")
        return data, (w * 3, len(data) - w * 3 * h, 3, "rgb24", False)
    if kind == "pgm16":
        gray = np.asarray(rgb.convert("L"), np.int32) * 257
        data = save(Image.fromarray(gray, "I"), "PPM")
        return data, (w * 2, len(data) - w * 2 * h, 2, "gray16be", False)
    raise ValueError(kind)


def written_truth(kind, data, w, h):
    """The layout of a BMP or binary Netpbm file as its writer wrote it: a BMP's from its header (rows
    bottom-up where its height is positive), a Netpbm file's rows end it; None where the writer wrote
    another kind than asked for."""
    if kind.startswith("bmp"):
        bits = struct.unpack("<H", data[28:30])[0]
        pixel = {"bmp24": 3, "bmp32": 4, "bmp8": 1}[kind]
        if bits != 8 * pixel:
            return None
        fmt = {3: "bgr24", 4: "bgra32", 1: "gray8"}[pixel]
        flip = struct.unpack("<i", data[22:26])[0] > 0
        return (w * pixel + 3) // 4 * 4, struct.unpack("<I", data[10:14])[0], pixel, fmt, flip
    if kind == "ppm":
        return w * 3, len(data) - w * 3 * h, 3, "rgb24", False
    if kind == "pgm16":
        if not data.startswith(b"P5") or len(data) < w * 2 * h:
            return None
        return w * 2, len(data) - w * 2 * h, 2, "gray16be", False
    if kind == "pgm8":
        if not data.startswith(b"P5") or len(data) < w * h:
            return None
        return w, len(data) - w * h, 1, "gray8", False
    raise ValueError(kind)


def encode_gdal(kind, ppm, w, h):
    """GDAL's BMP and PNM drivers as encoders (gdal_translate): no TGA, no XWD; its input made by PIL."""
    rgb = Image.open(io.BytesIO(ppm)).convert("RGB")
    with tempfile.TemporaryDirectory(prefix="gdal") as folder:
        source = os.path.join(folder, "in.png")
        target = os.path.join(folder, "out")
        if kind == "bmp8":
            rgb.quantize(colors=200).save(source)
        elif kind == "pgm16":
            Image.fromarray((np.asarray(rgb.convert("L"), np.uint16) * 257).astype(np.uint16)).save(source)
        else:
            rgb.save(source)
        driver = "BMP" if kind.startswith("bmp") else "PNM"
        subprocess.run(["gdal_translate", "-q", "-of", driver, source, target], check=True, capture_output=True)
        data = pathlib.Path(target).read_bytes()
    return data, written_truth(kind, data, w, h)


def encode_opencv(kind, ppm, w, h):
    """OpenCV's BMP and PNM writers (cv2.imencode): no TGA, no XWD; 8-bit BMPs are gray."""
    import cv2
    rgb = np.asarray(Image.open(io.BytesIO(ppm)).convert("RGB"))
    gray = np.rint(rgb @ np.array([0.299, 0.587, 0.114])).astype(np.uint8)
    bgr = np.ascontiguousarray(rgb[..., ::-1])
    written = {"bmp24": (".bmp", bgr), "bmp8": (".bmp", gray), "ppm": (".ppm", bgr),
               "pgm16": (".pgm", gray.astype(np.uint16) * 257)}
    suffix, pixels = written[kind]
    data = cv2.imencode(suffix, pixels)[1].tobytes()
    return data, written_truth(kind, data, w, h)


def encode_pygame(kind, ppm, w, h):
    """SDL's BMP writer through pygame: 24-bit, 32-bit with alpha (a BITMAPV4 header and BI_BITFIELDS
    masks) and 8-bit palettes; its TGA is run-length coded, which has no rows, and there is no Netpbm."""
    os.environ.setdefault("SDL_VIDEODRIVER", "dummy")
    os.environ.setdefault("PYGAME_HIDE_SUPPORT_PROMPT", "1")
    import pygame
    if not pygame.display.get_init():
        pygame.display.init()
    image = Image.open(io.BytesIO(ppm)).convert("RGB")
    rgb = np.asarray(image)
    with tempfile.TemporaryDirectory(prefix="pygame") as folder:
        target = os.path.join(folder, "out.bmp")
        if kind == "bmp8":
            indexed = image.quantize(colors=200)
            surface = pygame.Surface((w, h), 0, 8)
            entries = indexed.getpalette()[:768]
            surface.set_palette([tuple(entries[i:i + 3]) for i in range(0, len(entries), 3)])
            pygame.surfarray.blit_array(surface, np.asarray(indexed, np.uint8).T)
        elif kind == "bmp32":
            surface = pygame.Surface((w, h), pygame.SRCALPHA, 32)
            surface.blit(pygame.surfarray.make_surface(rgb.swapaxes(0, 1)), (0, 0))
        else:
            surface = pygame.surfarray.make_surface(rgb.swapaxes(0, 1))
        pygame.image.save(surface, target)
        data = pathlib.Path(target).read_bytes()
    return data, written_truth(kind, data, w, h)


def encode_qt(kind, ppm, w, h):
    """Qt's BMP and PNM writers (QImage::save through PyQt5): 24-bit and 8-bit BMPs (a 32-bit image is
    written as 24-bit), PPM and 8-bit PGM; no TGA, no XWD."""
    os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
    from PyQt5.QtCore import QBuffer, QByteArray, QIODevice
    from PyQt5.QtGui import QImage
    raw = Image.open(io.BytesIO(ppm)).convert("RGB").tobytes()
    image = QImage(raw, w, h, 3 * w, QImage.Format_RGB888)
    if kind == "bmp8":
        image = image.convertToFormat(QImage.Format_Indexed8)
    elif kind == "pgm8":
        image = image.convertToFormat(QImage.Format_Grayscale8)
    else:
        image = image.copy()
    written = QByteArray()
    target = QBuffer(written)
    target.open(QIODevice.WriteOnly)
    if not image.save(target, "BMP" if kind.startswith("bmp") else ("PGM" if kind == "pgm8" else "PPM")):
        raise ValueError(kind)
    data = bytes(written)
    return data, written_truth(kind, data, w, h)


def tga_truth(kind, data, w, h):
    """A TGA's layout from its header, cut after the pixels, with the TGA 2.0 footer for kind tga24-footer."""
    if data[2] not in (1, 2, 3):
        return data, None
    bits = data[16]
    stride = w * bits // 8
    skip = 18 + data[0] + struct.unpack("<H", data[5:7])[0] * ((data[7] + 7) // 8)
    footer = b"\0" * 8 + b"TRUEVISION-XFILE.\0" if kind.endswith("footer") else b""
    fmt = {8: "gray8", 24: "bgr24", 32: "bgrx32"}[bits]
    return data[: skip + stride * h] + footer, (stride, skip, bits // 8, fmt, (data[17] & 0x20) == 0)


def encode_gimp(requests):
    """GIMP's BMP, TGA, XWD and Netpbm exporters, all requests in one batch run of gimp-console (its
    TGA exporter needs a display, so under xvfb-run); a request it fails gives (None, None)."""
    folder = tempfile.mkdtemp(prefix="gimp")
    scripts = []
    for i, (_, kind, ppm, w, h) in enumerate(requests):
        source = os.path.join(folder, f"in{i}.ppm")
        pathlib.Path(source).write_bytes(ppm)
        out = os.path.join(folder, f"out{i}")
        steps = {
            "bmp24": f'(file-bmp-save 1 img (d) "{out}" "{out}")',
            "bmp8": f'(gimp-image-convert-indexed img 0 0 200 0 0 "") (file-bmp-save 1 img (d) "{out}" "{out}")',
            "tga24": f'(file-tga-save 1 img (d) "{out}" "{out}" 0 {i % 2})',
            "tga24-footer": f'(file-tga-save 1 img (d) "{out}" "{out}" 0 {i % 2})',
            "tga8": f'(gimp-image-convert-indexed img 0 0 200 0 0 "") (file-tga-save 1 img (d) "{out}" "{out}" 0 {i % 2})',
            "xwd": f'(file-xwd-save 1 img (d) "{out}" "{out}")',
            "ppm": f'(file-ppm-save 1 img (d) "{out}" "{out}" 1)',
            "pgm8": f'(gimp-image-convert-grayscale img) (file-pgm-save 1 img (d) "{out}" "{out}" 1)',
            "pgm16": f'(gimp-image-convert-grayscale img) (gimp-image-convert-precision img 250) '
                     f'(file-pgm-save 1 img (d) "{out}" "{out}" 1)',
        }[kind]
        scripts += ["-b", f'(let* ((img (car (gimp-file-load 1 "{source}" "{source}"))) '
                          f'(d (lambda () (car (gimp-image-get-active-drawable img))))) {steps} (gimp-image-delete img))']
    try:
        subprocess.run(["xvfb-run", "-a", "gimp-console", "-i", "-d", "-f"] + scripts + ["-b", "(gimp-quit 0)"],
                       capture_output=True, check=False, timeout=600)
        written = []
        for i, (_, kind, _, w, h) in enumerate(requests):
            path = pathlib.Path(folder) / f"out{i}"
            if not path.exists():
                written.append((None, None))
                continue
            data = path.read_bytes()
            if kind.startswith("tga"):
                written.append(tga_truth(kind, data, w, h))
            elif kind == "xwd":
                skip, stride, height, bits, fmt = xwd_truth(data)
                written.append((data, (stride, skip, max(1, bits // 8), fmt, False)))
            else:
                written.append((data, written_truth(kind, data, w, h)))
        return written
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def encode_gmic(kind, ppm, w, h):
    """G'MIC's own writers (CImg's): 24-bit BMP and TGA, both bottom-up, and binary Netpbm; no palettes."""
    with tempfile.TemporaryDirectory(prefix="gmic") as folder:
        source = os.path.join(folder, "in.ppm")
        pathlib.Path(source).write_bytes(ppm)
        target = os.path.join(folder, {"bmp24": "out.bmp", "tga24": "out.tga", "tga24-footer": "out.tga",
                                       "ppm": "out.ppm", "pgm8": "out.pgm", "pgm16": "out.pgm"}[kind])
        steps = {"pgm8": ["-luminance"], "pgm16": ["-luminance", "-mul", "257"]}.get(kind, [])
        output = target + (",ushort" if kind == "pgm16" else "")
        subprocess.run(["gmic", "-v", "-1", source] + steps + ["-o", output], check=True, capture_output=True)
        data = pathlib.Path(target).read_bytes()
    if kind.startswith("tga"):
        return tga_truth(kind, data, w, h)
    return data, written_truth(kind, data, w, h)


def encode_vips(kind, ppm, w, h):
    """libvips' own Netpbm writer (vips ppmsave): binary PPM and PGM, 16-bit from a ushort image."""
    with tempfile.TemporaryDirectory(prefix="vips") as folder:
        source = os.path.join(folder, "in.ppm")
        pathlib.Path(source).write_bytes(ppm)
        target = os.path.join(folder, "out.ppm" if kind == "ppm" else "out.pgm")
        if kind == "ppm":
            subprocess.run(["vips", "copy", source, target], check=True, capture_output=True)
        else:
            gray = os.path.join(folder, "gray.v")
            subprocess.run(["vips", "colourspace", source, gray, "b-w"], check=True, capture_output=True)
            if kind == "pgm16":
                wide = os.path.join(folder, "wide.v")
                subprocess.run(["vips", "linear", gray, wide, "257", "0", "--uchar=false"], check=True,
                               capture_output=True)
                subprocess.run(["vips", "cast", wide, gray + "16.v", "ushort"], check=True, capture_output=True)
                gray = gray + "16.v"
            subprocess.run(["vips", "copy", gray, target], check=True, capture_output=True)
        data = pathlib.Path(target).read_bytes()
    return data, written_truth(kind, data, w, h)


def encode_djpeg(kind, ppm, w, h):
    """libjpeg-turbo's writers (djpeg): BMP, TGA and Netpbm decoded from the JPEG that cjpeg makes of the
    picture at quality 95, the 8-bit BMP and TGA by djpeg's own dithered quantizer, the PGM as gray; no XWD,
    no 16 bits, no TGA footer (tga_truth adds one for tga24-footer)."""
    options = {"bmp24": ["-bmp"], "bmp8": ["-bmp", "-colors", "200"], "tga24": ["-targa"],
               "tga24-footer": ["-targa"], "tga8": ["-targa", "-colors", "200"], "ppm": ["-pnm"],
               "pgm8": ["-pnm", "-grayscale"]}[kind]
    data = run(["djpeg"] + options, run(["cjpeg", "-quality", "95"], ppm))
    if kind.startswith("tga"):
        return tga_truth(kind, data, w, h)
    return data, written_truth(kind, data, w, h)


def encode_imlib2(kind, ppm, w, h):
    """Imlib2's savers (imlib_save_image, through ctypes): 24-bit BMP, bottom-up; 24-bit TGA, top-down; PPM
    with a comment in its header. No palettes, no gray, no XWD, no TGA footer (tga_truth adds one for
    tga24-footer)."""
    import ctypes
    lib = ctypes.CDLL("libImlib2.so.1")
    lib.imlib_create_image_using_copied_data.restype = ctypes.c_void_p
    lib.imlib_create_image_using_copied_data.argtypes = [ctypes.c_int, ctypes.c_int, ctypes.c_void_p]
    lib.imlib_context_set_image.argtypes = [ctypes.c_void_p]
    lib.imlib_image_set_has_alpha.argtypes = [ctypes.c_char]
    lib.imlib_image_set_format.argtypes = [ctypes.c_char_p]
    lib.imlib_save_image.argtypes = [ctypes.c_char_p]
    rgb = np.asarray(Image.open(io.BytesIO(ppm)).convert("RGB")).astype(np.uint32)
    # Imlib2 holds pixels as native 32-bit ARGB words.
    argb = np.ascontiguousarray(0xFF000000 | rgb[..., 0] << 16 | rgb[..., 1] << 8 | rgb[..., 2], np.uint32)
    image = lib.imlib_create_image_using_copied_data(w, h, argb.ctypes.data)
    if not image:
        raise ValueError(kind)
    lib.imlib_context_set_image(image)
    with tempfile.TemporaryDirectory(prefix="imlib2") as folder:
        target = os.path.join(folder, "out")
        try:
            lib.imlib_image_set_has_alpha(b"\0")
            lib.imlib_image_set_format({"bmp24": b"bmp", "tga24": b"tga", "tga24-footer": b"tga",
                                        "ppm": b"pnm"}[kind])
            lib.imlib_save_image(target.encode())
        finally:
            lib.imlib_free_image()
        if not os.path.exists(target):
            raise ValueError(kind)
        data = pathlib.Path(target).read_bytes()
    if kind.startswith("tga"):
        return tga_truth(kind, data, w, h)
    return data, written_truth(kind, data, w, h)


def encode_freeimage(kind, ppm, w, h):
    """FreeImage's writers (FreeImage_Save, through ctypes): BMP of 24, 32 and 8 bits (its own Wu quantizer),
    TGA of 24 and 8 bits, bottom-up, with a TGA 2.0 footer of its own (tga_truth cuts after the pixels and
    adds one for tga24-footer), binary PPM and PGM, 16-bit from a UINT16 image (the gray shifted up 8 bits);
    no XWD."""
    import ctypes
    lib = ctypes.CDLL("libfreeimage.so.3")
    lib.FreeImage_ConvertFromRawBits.restype = ctypes.c_void_p
    lib.FreeImage_ConvertFromRawBits.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                                 ctypes.c_uint, ctypes.c_uint, ctypes.c_uint, ctypes.c_uint,
                                                 ctypes.c_int]
    for name in ("FreeImage_ConvertTo32Bits", "FreeImage_ConvertToGreyscale"):
        getattr(lib, name).restype = ctypes.c_void_p
        getattr(lib, name).argtypes = [ctypes.c_void_p]
    lib.FreeImage_ConvertToUINT16.restype = ctypes.c_void_p
    lib.FreeImage_ConvertToUINT16.argtypes = [ctypes.c_void_p]
    lib.FreeImage_ColorQuantizeEx.restype = ctypes.c_void_p
    lib.FreeImage_ColorQuantizeEx.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                              ctypes.c_void_p]
    lib.FreeImage_GetFIFFromFormat.argtypes = [ctypes.c_char_p]
    lib.FreeImage_Save.argtypes = [ctypes.c_int, ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    lib.FreeImage_Unload.argtypes = [ctypes.c_void_p]
    rgb = np.asarray(Image.open(io.BytesIO(ppm)).convert("RGB"))
    # FreeImage keeps 24-bit pixels as BGR on a little-endian machine.
    bgr = np.ascontiguousarray(rgb[..., ::-1])
    made = [lib.FreeImage_ConvertFromRawBits(bgr.ctypes.data, w, h, w * 3, 24, 0xFF0000, 0x00FF00, 0x0000FF, 1)]
    try:
        if not made[0]:
            raise ValueError(kind)
        if kind == "bmp32":
            made.append(lib.FreeImage_ConvertTo32Bits(made[-1]))
        elif kind in ("bmp8", "tga8"):
            made.append(lib.FreeImage_ColorQuantizeEx(made[-1], 0, 200, 0, None))
        elif kind in ("pgm8", "pgm16"):
            made.append(lib.FreeImage_ConvertToGreyscale(made[-1]))
            if kind == "pgm16":
                made.append(lib.FreeImage_ConvertToUINT16(made[-1]))
        if not made[-1]:
            raise ValueError(kind)
        fmt = b"BMP" if kind.startswith("bmp") else b"TARGA" if kind.startswith("tga") else \
            b"PPMRAW" if kind == "ppm" else b"PGMRAW"
        with tempfile.TemporaryDirectory(prefix="freeimage") as folder:
            target = os.path.join(folder, "out")
            if not lib.FreeImage_Save(lib.FreeImage_GetFIFFromFormat(fmt), made[-1], target.encode(), 0):
                raise ValueError(kind)
            data = pathlib.Path(target).read_bytes()
    finally:
        for dib in made:
            if dib:
                lib.FreeImage_Unload(dib)
    if kind.startswith("tga"):
        return tga_truth(kind, data, w, h)
    return data, written_truth(kind, data, w, h)


def encode_leptonica(kind, ppm, w, h):
    """Leptonica's writers (pixWriteMemBmp and pixWriteMemPnm, through ctypes), its input read by its own PNM
    reader: 24-bit BMP, bottom-up (it writes a 32-bit picture, alpha or not, as 24 bits); 8-bit BMP of its
    octree quantizer's 200 colours (a gray palette for a picture without colour); PPM and 8-bit PGM with a
    comment in the header; 16-bit PGM, big-endian, of the gray in both bytes (pixConvert8To16 with a shift of
    8). No TGA, no XWD."""
    import ctypes
    lib = ctypes.CDLL("liblept.so.5")
    # Its quantizer reports what it found on stderr; warnings and errors only.
    lib.setMsgSeverity(4)
    lib.pixReadMem.restype = ctypes.c_void_p
    lib.pixReadMem.argtypes = [ctypes.c_char_p, ctypes.c_size_t]
    lib.pixOctreeColorQuant.restype = ctypes.c_void_p
    lib.pixOctreeColorQuant.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
    lib.pixConvertRGBToLuminance.restype = ctypes.c_void_p
    lib.pixConvertRGBToLuminance.argtypes = [ctypes.c_void_p]
    lib.pixConvert8To16.restype = ctypes.c_void_p
    lib.pixConvert8To16.argtypes = [ctypes.c_void_p, ctypes.c_int]
    for name in ("pixWriteMemBmp", "pixWriteMemPnm"):
        getattr(lib, name).argtypes = [ctypes.POINTER(ctypes.c_void_p), ctypes.POINTER(ctypes.c_size_t),
                                       ctypes.c_void_p]
    lib.pixDestroy.argtypes = [ctypes.POINTER(ctypes.c_void_p)]
    lib.lept_free.argtypes = [ctypes.c_void_p]
    made = [lib.pixReadMem(ppm, len(ppm))]
    try:
        if not made[0]:
            raise ValueError(kind)
        if kind == "bmp8":
            made.append(lib.pixOctreeColorQuant(made[-1], 200, 0))
        elif kind in ("pgm8", "pgm16"):
            made.append(lib.pixConvertRGBToLuminance(made[-1]))
            if kind == "pgm16" and made[-1]:
                made.append(lib.pixConvert8To16(made[-1], 8))
        if not made[-1]:
            raise ValueError(kind)
        out, size = ctypes.c_void_p(), ctypes.c_size_t()
        write = lib.pixWriteMemBmp if kind.startswith("bmp") else lib.pixWriteMemPnm
        if write(ctypes.byref(out), ctypes.byref(size), made[-1]) or not out.value:
            raise ValueError(kind)
        data = ctypes.string_at(out, size.value)
        lib.lept_free(out)
    finally:
        for pix in made:
            if pix:
                lib.pixDestroy(ctypes.byref(ctypes.c_void_p(pix)))
    return data, written_truth(kind, data, w, h)


def encode_devil(kind, ppm, w, h):
    """DevIL's writers (ilSave, through ctypes), its input read by its own PNM reader: BMP of 24, 32 and 8 bits
    (its Wu quantizer, 200 colours, a palette of 256 entries), bottom-up; TGA of 24 and 8 bits, bottom-up, with
    a TGA 2.0 footer of its own (tga_truth cuts after the pixels and adds one for tga24-footer); binary PPM.
    It writes every PNM as PPM (a gray picture too) and none of 16 bits, so no PGM; no XWD. The palette's
    entries past its 200 colours and the high bytes of a TGA's x and y origin are left as its memory held
    them, so they differ from run to run. A file whose header gives another size, depth or coding than asked
    for gives no dump."""
    import ctypes
    lib = ctypes.CDLL("libIL.so.1")
    # ILboolean is a byte.
    for name in ("ilLoadL", "ilConvertImage", "ilSave"):
        getattr(lib, name).restype = ctypes.c_ubyte
    lib.ilLoadL.argtypes = [ctypes.c_uint, ctypes.c_char_p, ctypes.c_uint]
    lib.ilConvertImage.argtypes = [ctypes.c_uint, ctypes.c_uint]
    lib.ilSave.argtypes = [ctypes.c_uint, ctypes.c_char_p]
    lib.ilSetInteger.argtypes = [ctypes.c_uint, ctypes.c_int]
    lib.ilBindImage.argtypes = [ctypes.c_uint]
    lib.ilGenImages.argtypes = [ctypes.c_int, ctypes.POINTER(ctypes.c_uint)]
    lib.ilDeleteImages.argtypes = [ctypes.c_int, ctypes.POINTER(ctypes.c_uint)]
    il_bmp, il_pnm, il_tga = 0x0420, 0x042B, 0x042D
    lib.ilInit()
    # IL_MAX_QUANT_INDEXS; IL_TGA_RLE and IL_BMP_RLE off, as they are by default.
    lib.ilSetInteger(0x0644, 200)
    lib.ilSetInteger(0x0713, 0)
    lib.ilSetInteger(0x0714, 0)
    image = ctypes.c_uint()
    lib.ilGenImages(1, ctypes.byref(image))
    lib.ilBindImage(image)
    try:
        if not lib.ilLoadL(il_pnm, ppm, len(ppm)):
            raise ValueError(kind)
        # IL_COLOUR_INDEX of unsigned bytes.
        if kind in ("bmp8", "tga8") and not lib.ilConvertImage(0x1900, 0x1401):
            raise ValueError(kind)
        # IL_RGBA of unsigned bytes: opaque, written as BGRA.
        if kind == "bmp32" and not lib.ilConvertImage(0x1908, 0x1401):
            raise ValueError(kind)
        with tempfile.TemporaryDirectory(prefix="devil") as folder:
            target = os.path.join(folder, "out")
            if not lib.ilSave(il_bmp if kind.startswith("bmp") else il_tga if kind.startswith("tga") else il_pnm,
                              target.encode()):
                raise ValueError(kind)
            data = pathlib.Path(target).read_bytes()
    finally:
        lib.ilDeleteImages(1, ctypes.byref(image))
    if kind.startswith("bmp"):
        width, height, _, bits, coding = struct.unpack("<iiHHI", data[18:34])
        stride = (w * bits + 31) // 32 * 4
        if data[:2] != b"BM" or (width, abs(height), coding) != (w, h, 0) or \
                len(data) != struct.unpack("<I", data[10:14])[0] + stride * h:
            return data, None
        return data, written_truth(kind, data, w, h)
    if kind.startswith("tga"):
        # A colour map for tga8 only; tga_truth takes the rest (coding, id, colour map's size, row order).
        if struct.unpack("<HH", data[12:16]) != (w, h) or data[16] != (8 if kind == "tga8" else 24) or \
                data[1] != int(kind == "tga8"):
            return data, None
        return tga_truth(kind, data, w, h)
    header = b"P6\n%d %d\n255\n" % (w, h)
    if not data.startswith(header) or len(data) != len(header) + w * 3 * h:
        return data, None
    return data, written_truth(kind, data, w, h)


def encode_allegro(kind, ppm, w, h):
    """Allegro 4's writers (save_bmp and save_tga, through ctypes, with no system driver), the picture put
    in a memory bitmap row by row: BMP of 24 bits and of 8 bits with a palette of 256 entries, bottom-up; TGA
    of 24 bits and of 8 bits with a colour map of 256 entries, bottom-up, not run-length coded, no footer
    (tga_truth adds one for tga24-footer). Its palettes are PIL's 200 colours as 6-bit values, which it scales
    up to 8 bits, the entries past them zero. It writes a 32-bit bitmap's BMP as 24 bits, so no bmp32; no
    Netpbm, no XWD. A file whose header gives another size, depth or coding than asked for gives no dump."""
    import ctypes
    if kind not in ("bmp24", "bmp8", "tga24", "tga24-footer", "tga8"):
        raise ValueError(kind)

    class Bitmap(ctypes.Structure):
        _fields_ = [("w", ctypes.c_int), ("h", ctypes.c_int), ("clip", ctypes.c_int), ("cl", ctypes.c_int),
                    ("cr", ctypes.c_int), ("ct", ctypes.c_int), ("cb", ctypes.c_int), ("vtable", ctypes.c_void_p),
                    ("write_bank", ctypes.c_void_p), ("read_bank", ctypes.c_void_p), ("dat", ctypes.c_void_p),
                    ("id", ctypes.c_ulong), ("extra", ctypes.c_void_p), ("x_ofs", ctypes.c_int),
                    ("y_ofs", ctypes.c_int), ("seg", ctypes.c_int), ("line", ctypes.c_void_p * 0)]
    lib = ctypes.CDLL("liballeg.so.4.4")
    lib.install_allegro.argtypes = [ctypes.c_int, ctypes.POINTER(ctypes.c_int), ctypes.c_void_p]
    lib.set_color_depth.argtypes = [ctypes.c_int]
    lib.create_bitmap.restype = ctypes.POINTER(Bitmap)
    lib.create_bitmap.argtypes = [ctypes.c_int, ctypes.c_int]
    lib.destroy_bitmap.argtypes = [ctypes.POINTER(Bitmap)]
    for name in ("save_bmp", "save_tga"):
        getattr(lib, name).argtypes = [ctypes.c_char_p, ctypes.POINTER(Bitmap), ctypes.c_void_p]
    # SYSTEM_NONE: no display, keyboard or timer; a second call finds it installed.
    if lib.install_allegro(0x4E4F4E45, ctypes.byref(ctypes.c_int()), None):
        raise ValueError(kind)
    image = Image.open(io.BytesIO(ppm)).convert("RGB")
    # An RGB type is 4 bytes, r, g, b and a filler, of 6-bit values.
    palette = (ctypes.c_ubyte * 1024)()
    if kind.endswith("8"):
        indexed = image.quantize(colors=200)
        rows = np.asarray(indexed, np.uint8)
        entries = np.array(indexed.getpalette()[:600], np.uint8).reshape(-1, 3) >> 2
        table = np.zeros((256, 4), np.uint8)
        table[:len(entries), :3] = entries
        ctypes.memmove(palette, table.tobytes(), 1024)
        depth = 8
    else:
        rgb = np.asarray(image)
        # A 24-bit memory bitmap's pixels are 3 bytes of a little-endian word, each colour at its shift.
        order = [ctypes.c_int.in_dll(lib, f"_rgb_{c}_shift_24").value // 8 for c in "rgb"]
        rows = np.zeros((h, w, 3), np.uint8)
        for channel, place in enumerate(order):
            rows[..., place] = rgb[..., channel]
        rows = rows.reshape(h, -1)
        depth = 24
    lib.set_color_depth(depth)
    bitmap = lib.create_bitmap(w, h)
    if not bitmap:
        raise ValueError(kind)
    try:
        if (bitmap.contents.w, bitmap.contents.h) != (w, h):
            raise ValueError(kind)
        lines = (ctypes.c_void_p * h).from_address(ctypes.addressof(bitmap.contents) + Bitmap.line.offset)
        for y in range(h):
            ctypes.memmove(lines[y], rows[y].tobytes(), rows.shape[1])
        with tempfile.TemporaryDirectory(prefix="allegro") as folder:
            target = os.path.join(folder, "out")
            save = lib.save_bmp if kind.startswith("bmp") else lib.save_tga
            if save(target.encode(), bitmap, palette):
                raise ValueError(kind)
            data = pathlib.Path(target).read_bytes()
    finally:
        lib.destroy_bitmap(bitmap)
    bits = depth
    if kind.startswith("bmp"):
        width, height, _, written, coding = struct.unpack("<iiHHI", data[18:34])
        stride = (w * bits + 31) // 32 * 4
        if data[:2] != b"BM" or (width, abs(height), written, coding) != (w, h, bits, 0) or \
                len(data) != struct.unpack("<I", data[10:14])[0] + stride * h:
            return data, None
        return data, written_truth(kind, data, w, h)
    # A colour map for tga8 only; tga_truth takes the rest (coding, id, colour map's size, row order).
    skip = 18 + data[0] + struct.unpack("<H", data[5:7])[0] * ((data[7] + 7) // 8)
    if struct.unpack("<HH", data[12:16]) != (w, h) or data[16] != bits or data[1] != int(bits == 8) or \
            len(data) != skip + w * bits // 8 * h:
        return data, None
    return tga_truth(kind, data, w, h)


def encode_gd(kind, ppm, w, h):
    """libgd's BMP writer (gdImageBmpPtr, through ctypes, not run-length coded), its input read by its own PNG
    reader from a PNG that PIL made: BMP of 24 bits from a truecolor image and of 8 bits from a palette image
    (gdImageTrueColorToPalette, not dithered, 200 colours at most, a palette of as many entries as it holds),
    bottom-up, rows padded by zeros. The file and image sizes in its header leave out the rows' padding. It
    writes no other depth, no TGA, no Netpbm, no XWD. A file whose header gives another size, depth or coding
    than asked for, or whose pixels don't end it, gives no dump."""
    import ctypes
    if kind not in ("bmp24", "bmp8"):
        raise ValueError(kind)
    lib = ctypes.CDLL("libgd.so.3")
    lib.gdImageCreateFromPngPtr.restype = ctypes.c_void_p
    lib.gdImageCreateFromPngPtr.argtypes = [ctypes.c_int, ctypes.c_void_p]
    lib.gdImageTrueColorToPalette.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
    lib.gdImageBmpPtr.restype = ctypes.c_void_p
    lib.gdImageBmpPtr.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int), ctypes.c_int]
    lib.gdImageDestroy.argtypes = [ctypes.c_void_p]
    lib.gdFree.argtypes = [ctypes.c_void_p]
    out = io.BytesIO()
    Image.open(io.BytesIO(ppm)).convert("RGB").save(out, "PNG")
    png = out.getvalue()
    image = lib.gdImageCreateFromPngPtr(len(png), png)
    if not image:
        raise ValueError(kind)
    try:
        if kind == "bmp8" and not lib.gdImageTrueColorToPalette(image, 0, 200):
            raise ValueError(kind)
        size = ctypes.c_int()
        written = lib.gdImageBmpPtr(image, ctypes.byref(size), 0)
        if not written:
            raise ValueError(kind)
        data = ctypes.string_at(written, size.value)
        lib.gdFree(written)
    finally:
        lib.gdImageDestroy(image)
    bits = 24 if kind == "bmp24" else 8
    width, height, _, depth, coding = struct.unpack("<iiHHI", data[18:34])
    stride = (w * bits + 31) // 32 * 4
    if data[:2] != b"BM" or (width, abs(height), depth, coding) != (w, h, bits, 0) or \
            len(data) != struct.unpack("<I", data[10:14])[0] + stride * h:
        return data, None
    return data, written_truth(kind, data, w, h)


def encode_stb(kind, ppm, w, h):
    """stb_image_write's writers (stbi_write_bmp and stbi_write_tga of Debian's libstb, through ctypes), given
    the picture's pixels as rows of 1, 3 or 4 bytes: BMP of 24 bits from RGB (a 40-byte header, rows padded by
    zeros) and of 32 bits from RGBA (a BITMAPV4 header with BI_BITFIELDS masks, BGRA, opaque), bottom-up; TGA
    of 24 bits from RGB and of 8 bits from gray (PIL's luminance; type 3, gray, not colour-mapped), bottom-up,
    no footer (tga_truth adds one for tga24-footer). Its TGA is run-length coded unless the library's global
    stbi_write_tga_with_rle is 0, as it is set here. It writes no palettes, no Netpbm, no XWD (a 32-bit TGA,
    with alpha, is no kind the bench scores). A file whose header gives another size, depth or coding than
    asked for, or whose pixels don't end it, gives no dump."""
    import ctypes
    if kind not in ("bmp24", "bmp32", "tga24", "tga24-footer", "tga8"):
        raise ValueError(kind)
    lib = ctypes.CDLL("libstb.so.0")
    for name in ("stbi_write_bmp", "stbi_write_tga"):
        getattr(lib, name).argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_void_p]
    lib.stbi_flip_vertically_on_write.argtypes = [ctypes.c_int]
    ctypes.c_int.in_dll(lib, "stbi_write_tga_with_rle").value = 0
    # Rows in the order given, written bottom-up as both formats' headers say.
    lib.stbi_flip_vertically_on_write(0)
    image = Image.open(io.BytesIO(ppm)).convert("RGB")
    mode = {"bmp32": "RGBA", "tga8": "L"}.get(kind, "RGB")
    pixels = np.ascontiguousarray(np.asarray(image.convert(mode), np.uint8))
    comp = len(mode)
    with tempfile.TemporaryDirectory(prefix="stb") as folder:
        target = os.path.join(folder, "out")
        save = lib.stbi_write_bmp if kind.startswith("bmp") else lib.stbi_write_tga
        if not save(target.encode(), w, h, comp, pixels.ctypes.data):
            raise ValueError(kind)
        data = pathlib.Path(target).read_bytes()
    bits = 8 * comp
    if kind.startswith("bmp"):
        width, height, _, depth, coding = struct.unpack("<iiHHI", data[18:34])
        stride = (w * bits + 31) // 32 * 4
        if data[:2] != b"BM" or (width, abs(height), depth, coding) != (w, h, bits, 3 if bits == 32 else 0) or \
                len(data) != struct.unpack("<I", data[10:14])[0] + stride * h:
            return data, None
        return data, written_truth(kind, data, w, h)
    # No id, no colour map, true colour or gray as asked; tga_truth takes the row order from the descriptor.
    if data[:3] != bytes([0, 0, 3 if kind == "tga8" else 2]) or struct.unpack("<HH", data[12:16]) != (w, h) or \
            data[16] != bits or len(data) != 18 + w * bits // 8 * h:
        return data, None
    return tga_truth(kind, data, w, h)


def encode_gdkpixbuf(kind, ppm, w, h):
    """GdkPixbuf's BMP saver (gdk_pixbuf_save_to_bufferv of libgdk_pixbuf-2.0, through ctypes), given the
    picture's pixels as a pixbuf of RGB rows: BMP of 24 bits only (a 40-byte header, not run-length coded),
    bottom-up. Its rows' padding is not cleared: the bytes there are whatever its buffer held, so they differ
    from run to run. It writes no palettes and no other depth (an RGBA pixbuf is written as 24 bits too), no
    TGA, no Netpbm, no XWD. A file whose header gives another size, depth or coding than asked for, or whose
    pixels don't end it, gives no dump."""
    import ctypes
    if kind != "bmp24":
        raise ValueError(kind)
    lib = ctypes.CDLL("libgdk_pixbuf-2.0.so.0")
    glib = ctypes.CDLL("libglib-2.0.so.0")
    gobject = ctypes.CDLL("libgobject-2.0.so.0")
    lib.gdk_pixbuf_new_from_data.restype = ctypes.c_void_p
    lib.gdk_pixbuf_new_from_data.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                             ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_void_p,
                                             ctypes.c_void_p]
    lib.gdk_pixbuf_save_to_bufferv.restype = ctypes.c_int
    lib.gdk_pixbuf_save_to_bufferv.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_void_p),
                                               ctypes.POINTER(ctypes.c_size_t), ctypes.c_char_p, ctypes.c_void_p,
                                               ctypes.c_void_p, ctypes.POINTER(ctypes.c_void_p)]
    gobject.g_object_unref.argtypes = [ctypes.c_void_p]
    glib.g_free.argtypes = [ctypes.c_void_p]
    glib.g_error_free.argtypes = [ctypes.c_void_p]
    pixels = np.ascontiguousarray(np.asarray(Image.open(io.BytesIO(ppm)).convert("RGB"), np.uint8))
    # GDK_COLORSPACE_RGB, no alpha, 8 bits a sample; the pixbuf uses the array's memory, kept until it goes.
    pixbuf = lib.gdk_pixbuf_new_from_data(pixels.ctypes.data, 0, 0, 8, w, h, w * 3, None, None)
    if not pixbuf:
        raise ValueError(kind)
    written, size, error = ctypes.c_void_p(), ctypes.c_size_t(), ctypes.c_void_p()
    try:
        if not lib.gdk_pixbuf_save_to_bufferv(pixbuf, ctypes.byref(written), ctypes.byref(size), b"bmp", None, None,
                                              ctypes.byref(error)) or not written.value:
            if error.value:
                glib.g_error_free(error)
            raise ValueError(kind)
        data = ctypes.string_at(written, size.value)
        glib.g_free(written)
    finally:
        gobject.g_object_unref(pixbuf)
    header, width, height, _, depth, coding = struct.unpack("<IiiHHI", data[14:34])
    stride = (w * 3 + 3) // 4 * 4
    if data[:2] != b"BM" or (header, width, abs(height), depth, coding) != (40, w, h, 24, 0) or \
            len(data) != struct.unpack("<I", data[10:14])[0] + stride * h:
        return data, None
    return data, written_truth(kind, data, w, h)


def encode_sdl12(kind, ppm, w, h):
    """SDL 1.2's BMP writer (SDL_SaveBMP of libSDL-1.2, through ctypes: the macro's SDL_SaveBMP_RW on
    SDL_RWFromFile(path, "wb"), freeing the stream), the picture's pixels copied row by row into a surface that
    SDL_CreateRGBSurface made, honouring its pitch, with no SDL_Init: a surface needs no display. BMP of 24 bits
    from an RGB surface (its bytes in the picture's order, which SDL converts to BGR as it writes) and of 8 bits
    from an 8-bit surface whose palette SDL_SetColors set to PIL's 200 colours at most (a palette of 256 entries,
    those past the colours PIL found zero); a 40-byte header, not run-length coded, bottom-up, rows padded by
    zeros. It writes a 32-bit surface, alpha or not, as 24 bits, so no bmp32; no TGA, no Netpbm, no XWD. A file
    whose header gives another size, depth or coding than asked for, or whose pixels don't end it, gives no dump."""
    import ctypes
    if kind not in ("bmp24", "bmp8"):
        raise ValueError(kind)

    class Color(ctypes.Structure):
        _fields_ = [("r", ctypes.c_ubyte), ("g", ctypes.c_ubyte), ("b", ctypes.c_ubyte), ("unused", ctypes.c_ubyte)]

    # SDL 1.2's surface up to its pixels (its pitch is 16 bits); the rest is SDL's own.
    class Surface(ctypes.Structure):
        _fields_ = [("flags", ctypes.c_uint32), ("format", ctypes.c_void_p), ("w", ctypes.c_int),
                    ("h", ctypes.c_int), ("pitch", ctypes.c_uint16), ("pixels", ctypes.c_void_p)]
    lib = ctypes.CDLL("libSDL-1.2.so.0")
    lib.SDL_CreateRGBSurface.restype = ctypes.POINTER(Surface)
    lib.SDL_CreateRGBSurface.argtypes = [ctypes.c_uint32, ctypes.c_int, ctypes.c_int, ctypes.c_int] + \
        [ctypes.c_uint32] * 4
    lib.SDL_SetColors.argtypes = [ctypes.POINTER(Surface), ctypes.POINTER(Color), ctypes.c_int, ctypes.c_int]
    lib.SDL_RWFromFile.restype = ctypes.c_void_p
    lib.SDL_RWFromFile.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
    lib.SDL_SaveBMP_RW.argtypes = [ctypes.POINTER(Surface), ctypes.c_void_p, ctypes.c_int]
    lib.SDL_FreeSurface.argtypes = [ctypes.POINTER(Surface)]
    image = Image.open(io.BytesIO(ppm)).convert("RGB")
    if kind == "bmp8":
        indexed = image.quantize(colors=200)
        rows = np.asarray(indexed, np.uint8)
        entries = indexed.getpalette()[:768]
        colors = (Color * (len(entries) // 3))(*[Color(*entries[i:i + 3], 0) for i in range(0, len(entries) - 2, 3)])
        # A software surface of 8 bits, no masks: a palette of 256 entries, all zero until set.
        surface = lib.SDL_CreateRGBSurface(0, w, h, 8, 0, 0, 0, 0)
    else:
        rows = np.asarray(image, np.uint8).reshape(h, -1)
        # Little-endian masks of R, G and B in the bytes' order: r, g, b.
        surface = lib.SDL_CreateRGBSurface(0, w, h, 24, 0x0000FF, 0x00FF00, 0xFF0000, 0)
    if not surface:
        raise ValueError(kind)
    try:
        if (surface.contents.w, surface.contents.h) != (w, h) or surface.contents.pitch < rows.shape[1]:
            raise ValueError(kind)
        if kind == "bmp8" and lib.SDL_SetColors(surface, colors, 0, len(colors)) != 1:
            raise ValueError(kind)
        pitch, pixels = surface.contents.pitch, surface.contents.pixels
        for y in range(h):
            ctypes.memmove(pixels + y * pitch, rows[y].tobytes(), rows.shape[1])
        with tempfile.TemporaryDirectory(prefix="sdl12") as folder:
            target = os.path.join(folder, "out.bmp")
            stream = lib.SDL_RWFromFile(target.encode(), b"wb")
            if not stream or lib.SDL_SaveBMP_RW(surface, stream, 1):
                raise ValueError(kind)
            data = pathlib.Path(target).read_bytes()
    finally:
        lib.SDL_FreeSurface(surface)
    bits = 24 if kind == "bmp24" else 8
    header, width, height, _, depth, coding = struct.unpack("<IiiHHI", data[14:34])
    stride = (w * bits + 31) // 32 * 4
    if data[:2] != b"BM" or (header, width, abs(height), depth, coding) != (40, w, h, bits, 0) or \
            len(data) != struct.unpack("<I", data[10:14])[0] + stride * h:
        return data, None
    return data, written_truth(kind, data, w, h)


def private_xvfb(display):
    """An Xvfb of an encoder's own on `display`, returned once it takes clients. It runs with -noreset: its
    clients come and go, and a server that reset as the last left would refuse the next."""
    ready, told = os.pipe()
    server = subprocess.Popen(["Xvfb", f":{display}", "-nolisten", "tcp", "-noreset", "-displayfd", str(told)],
                              pass_fds=(told,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(told)
    # Xvfb writes its display's number there once it takes clients, and nothing if it fails to start.
    with os.fdopen(ready) as answer:
        if not select.select([answer], [], [], 20)[0] or not answer.readline().strip():
            server.kill()
            server.wait()
            raise RuntimeError(f"Xvfb :{display} did not start")
    return server


# wxWidgets on GTK makes its image handlers (BMP's among them) when a wx.App starts, and an App needs a display.
WX_DISPLAY = 131
_wx = []


def wx_started():
    """The wx module, with the process's wx.App made on an Xvfb of its own (display :131). The server runs only
    while the App starts: saving an image asks nothing of it."""
    if _wx:
        return _wx[0]
    # wxPython first tries the display and leaves it, and GTK connects right after.
    server = private_xvfb(WX_DISPLAY)
    saved = {key: os.environ.get(key) for key in ("DISPLAY", "GDK_BACKEND")}
    try:
        os.environ.update(DISPLAY=f":{WX_DISPLAY}", GDK_BACKEND="x11")
        import wx
        # The App hands GTK the command line, which would take the bench's own --display for the X display.
        arguments, sys.argv = sys.argv, sys.argv[:1]
        try:
            app = wx.App(False)
        finally:
            sys.argv = arguments
        # A failure shows in SaveFile's result; wx's log would keep its messages for a window.
        wx.Log.EnableLogging(False)
    finally:
        for key, value in saved.items():
            if value is None:
                os.environ.pop(key, None)
            else:
                os.environ[key] = value
        server.terminate()
        server.wait()
    _wx.extend([wx, app])
    return wx


def encode_wx(kind, ppm, w, h):
    """wxWidgets' image savers (wx.Image.SaveFile of wxPython 4 on wxWidgets 3.2, into a Python stream), the
    picture read by its own PNM reader (the 8-bit BMP's from PIL's quantized pixels): BMP of 24 bits (a 40-byte
    BITMAPINFOHEADER, not run-length coded, rows padded by zeros), bottom-up; BMP of 8 bits with
    wx.IMAGE_OPTION_BMP_FORMAT set to wx.BMP_8BPP_PALETTE, the picture quantized by PIL to 200 colours and given
    as a wx.Palette of them (a 40-byte header, 256 BGR0 entries, those past the palette's zero, rows padded by
    zeros), bottom-up; TGA of 24 bits, type 2 (true colour, not run-length coded), no id, no colour map, its
    descriptor 0x20 (origin top left, so rows top-down), no footer (tga_truth adds one for tga24-footer); PPM,
    P6 with a maxval of 255 and no comment. A picture with alpha would still be a 24-bit BMP and a 32-bit TGA
    (no kind the bench scores), so no bmp32; its TGA has no colour-mapped or gray kind, so no tga8; its PNM
    saver writes P6 only, so no PGM; no XWD. A file whose header gives another size, depth, coding or row order
    than asked for, or whose pixels don't end it, gives no dump."""
    if kind not in ("bmp24", "bmp8", "tga24", "tga24-footer", "ppm"):
        raise ValueError(kind)
    wx = wx_started()
    image = wx.Image(io.BytesIO(ppm), wx.BITMAP_TYPE_PNM)
    if not image.IsOk() or (image.GetWidth(), image.GetHeight()) != (w, h):
        raise ValueError(kind)
    if kind == "bmp8":
        indexed = Image.open(io.BytesIO(ppm)).convert("RGB").quantize(colors=200)
        entries = indexed.getpalette()[:600]
        # Each pixel of the palette's colours: the saver writes the index wx.Palette finds for it.
        pixels = np.asarray(indexed.convert("RGB"), np.uint8).tobytes()
        image = wx.Image(w, h, pixels)
        image.SetPalette(wx.Palette(entries[0::3], entries[1::3], entries[2::3]))
        image.SetOption(wx.IMAGE_OPTION_BMP_FORMAT, wx.BMP_8BPP_PALETTE)
    out = io.BytesIO()
    saver = wx.BITMAP_TYPE_BMP if kind.startswith("bmp") else wx.BITMAP_TYPE_TGA if kind.startswith("tga") \
        else wx.BITMAP_TYPE_PNM
    if not image.SaveFile(out, saver):
        raise ValueError(kind)
    data = out.getvalue()
    if kind.startswith("bmp"):
        bits = 24 if kind == "bmp24" else 8
        header, width, height, _, depth, coding = struct.unpack("<IiiHHI", data[14:34])
        stride = (w * bits + 31) // 32 * 4
        offset = struct.unpack("<I", data[10:14])[0]
        if data[:2] != b"BM" or (header, width, abs(height), depth, coding) != (40, w, h, bits, 0) or \
                offset != 54 + (1024 if bits == 8 else 0) or len(data) != offset + stride * h:
            return data, None
        return data, written_truth(kind, data, w, h)
    if kind.startswith("tga"):
        if data[:3] != bytes([0, 0, 2]) or struct.unpack("<HH", data[12:16]) != (w, h) or data[16:18] != b"\x18\x20" \
                or len(data) != 18 + w * 3 * h:
            return data, None
        return tga_truth(kind, data, w, h)
    header = b"P6\n%d %d\n255\n" % (w, h)
    if not data.startswith(header) or len(data) != len(header) + w * 3 * h:
        return data, None
    return data, written_truth(kind, data, w, h)


# The ImageIO encoder: a Java program, compiled once a build by javac into a temporary folder. It reads the
# picture as binary PPM on stdin and writes the kind named by its argument as BMP on stdout, through the JDK's
# own BMP writer (com.sun.imageio.plugins.bmp.BMPImageWriter), nothing else of Java's.
IMAGEIO_BMP = r"""
import java.awt.image.BufferedImage;
import java.awt.image.DataBufferByte;
import java.awt.image.DataBufferInt;
import java.awt.image.IndexColorModel;
import java.io.BufferedInputStream;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.util.HashMap;
import javax.imageio.IIOImage;
import javax.imageio.ImageIO;
import javax.imageio.ImageWriteParam;
import javax.imageio.ImageWriter;
import javax.imageio.stream.ImageOutputStream;
import javax.imageio.stream.MemoryCacheImageOutputStream;

public class ImageIOBmp {
    // A number of a PPM header, after whitespace and comments; the one whitespace after it is read too.
    static int number(InputStream in) throws IOException {
        int c = in.read();
        while (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '#') {
            if (c == '#')
                while (c != '\n' && c != -1)
                    c = in.read();
            c = in.read();
        }
        if (c < '0' || c > '9')
            throw new IOException("bad PPM header");
        int n = 0;
        for (; c >= '0' && c <= '9'; c = in.read())
            n = n * 10 + (c - '0');
        return n;
    }

    public static void main(String[] args) throws IOException {
        String kind = args[0];
        InputStream in = new BufferedInputStream(System.in);
        if (in.read() != 'P' || in.read() != '6')
            throw new IOException("not a binary PPM");
        int w = number(in), h = number(in), max = number(in);
        byte[] rgb = in.readNBytes(w * h * 3);
        if (max != 255 || rgb.length != w * h * 3)
            throw new IOException("not an 8-bit PPM, or a short one");
        ImageWriter writer = ImageIO.getImageWritersByFormatName("bmp").next();
        ImageWriteParam param = writer.getDefaultWriteParam();
        BufferedImage image;
        if (kind.equals("bmp24")) {
            image = new BufferedImage(w, h, BufferedImage.TYPE_3BYTE_BGR);
            byte[] bgr = ((DataBufferByte) image.getRaster().getDataBuffer()).getData();
            for (int i = 0; i < rgb.length; i += 3) {
                bgr[i] = rgb[i + 2];
                bgr[i + 1] = rgb[i + 1];
                bgr[i + 2] = rgb[i];
            }
        } else if (kind.equals("bmp32")) {
            // The writer's default writes an int image as 24 bits; BI_BITFIELDS has it write 32.
            image = new BufferedImage(w, h, BufferedImage.TYPE_INT_RGB);
            int[] pixels = ((DataBufferInt) image.getRaster().getDataBuffer()).getData();
            for (int i = 0; i < w * h; i++)
                pixels[i] = (rgb[3 * i] & 255) << 16 | (rgb[3 * i + 1] & 255) << 8 | (rgb[3 * i + 2] & 255);
            param.setCompressionMode(ImageWriteParam.MODE_EXPLICIT);
            param.setCompressionType("BI_BITFIELDS");
        } else if (kind.equals("bmp8")) {
            // A colour model of the picture's own colours, in the order they come, 256 at most.
            HashMap<Integer, Integer> found = new HashMap<>();
            byte[] r = new byte[256], g = new byte[256], b = new byte[256];
            byte[] indices = new byte[w * h];
            for (int i = 0; i < w * h; i++) {
                int colour = (rgb[3 * i] & 255) << 16 | (rgb[3 * i + 1] & 255) << 8 | (rgb[3 * i + 2] & 255);
                Integer index = found.get(colour);
                if (index == null) {
                    if (found.size() == 256)
                        throw new IOException("more than 256 colours");
                    index = found.size();
                    found.put(colour, index);
                    r[index] = rgb[3 * i];
                    g[index] = rgb[3 * i + 1];
                    b[index] = rgb[3 * i + 2];
                }
                indices[i] = (byte) (int) index;
            }
            IndexColorModel colours = new IndexColorModel(8, found.size(), r, g, b);
            image = new BufferedImage(w, h, BufferedImage.TYPE_BYTE_INDEXED, colours);
            System.arraycopy(indices, 0, ((DataBufferByte) image.getRaster().getDataBuffer()).getData(), 0, w * h);
        } else
            throw new IOException("no such kind: " + kind);
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        try (ImageOutputStream stream = new MemoryCacheImageOutputStream(out)) {
            writer.setOutput(stream);
            writer.write(null, new IIOImage(image, null, null), param);
        }
        writer.dispose();
        System.out.write(out.toByteArray());
        System.out.flush();
    }
}
"""
_imageio = []


def imageio_classes():
    """The folder that holds the ImageIO encoder's class: javac compiles it at the first call, into a temporary
    folder that goes when the build ends."""
    if not _imageio:
        folder = tempfile.TemporaryDirectory(prefix="imageio")
        source = os.path.join(folder.name, "ImageIOBmp.java")
        pathlib.Path(source).write_text(IMAGEIO_BMP)
        made = subprocess.run(["javac", "-d", folder.name, source], capture_output=True)
        if made.returncode:
            raise RuntimeError("javac failed on the ImageIO encoder: " + made.stderr.decode(errors="replace"))
        _imageio.append(folder)
    return _imageio[0].name


def encode_imageio(kind, ppm, w, h):
    """Java's javax.imageio BMP writer (OpenJDK 17's, ImageWriter.write with its default write parameters unless
    said), through a small Java program (IMAGEIO_BMP) that reads the picture as binary PPM: BMP of 24 bits from a
    TYPE_3BYTE_BGR image (a 40-byte BITMAPINFOHEADER, version 3, BI_RGB, pixels at 54); of 32 bits from a
    TYPE_INT_RGB image with the compression type BI_BITFIELDS set (the default writes it as 24 bits): the same
    header, its three masks 0x00FF0000, 0x0000FF00, 0x000000FF after it (biClrImportant 3), pixels at 66, BGRX
    with the fourth byte zero; of 8 bits from a TYPE_BYTE_INDEXED image whose IndexColorModel holds the colours
    of PIL's quantized picture (200 at most), as many palette entries as colours, each B, G, R and 255, the count
    written as biClrImportant while biClrUsed is 0, pixels at 54 + 4 a colour. All bottom-up (the writer's
    default; it would write top-down rows only if asked), rows padded by zeros to 4 bytes, the header's image size
    that of the padded rows. A picture of 16 colours or fewer it writes as 4 bits a pixel (2 or fewer as 1), which
    gives no dump. An image with alpha it refuses; JDK 17's ImageIO has no TGA, Netpbm or XWD writer. A file
    whose header gives another size, depth, coding, row order or pixel offset than asked for, or whose pixels
    don't end it, gives no dump."""
    if kind not in ("bmp24", "bmp32", "bmp8"):
        raise ValueError(kind)
    source = ppm
    if kind == "bmp8":
        indexed = Image.open(io.BytesIO(ppm)).convert("RGB").quantize(colors=200)
        source = b"P6\n%d %d\n255\n" % (w, h) + indexed.convert("RGB").tobytes()
    data = run(["java", "-Djava.awt.headless=true", "-cp", imageio_classes(), "ImageIOBmp", kind], source)
    bits = {"bmp24": 24, "bmp32": 32, "bmp8": 8}[kind]
    if len(data) < 66 or data[:2] != b"BM":
        return data, None
    header, width, height, _, depth, coding = struct.unpack("<IiiHHI", data[14:34])
    important = struct.unpack("<I", data[50:54])[0]
    offset = struct.unpack("<I", data[10:14])[0]
    stride = (w * bits + 31) // 32 * 4
    table = {24: 0, 32: 12, 8: 4 * important}[bits]
    if (header, width, height, depth, coding) != (40, w, h, bits, 3 if bits == 32 else 0) or \
            offset != 54 + table or len(data) != offset + stride * h or (bits == 8 and not 0 < important <= 256) or \
            (bits == 32 and struct.unpack("<III", data[54:66]) != (0xFF0000, 0xFF00, 0xFF)):
        return data, None
    return data, written_truth(kind, data, w, h)


# Tk's photo images need a display: the Tk encoder's own Xvfb (display :133), up from its first picture to its
# last, each picture written by a tclsh of its own that connects to it.
TK_DISPLAY = 133
_tk = []
# The arguments are taken off argv before Tk loads, which would read options of its own there. Only img::bmp and
# img::tga are loaded, not img::ppm, so "ppm" stays Tk's own PPM format (reader and writer).
TK_WRITE = r"""
lassign $argv source target format
set argv {}
set argc 0
package require Tk
wm withdraw .
package require img::bmp
package require img::tga
set picture [image create photo -file $source -format ppm]
$picture write $target -format $format
exit
"""


def tk_display():
    """The display of the Tk encoder's Xvfb, started at the first call; tk_stopped() ends it."""
    if _tk:
        return f":{TK_DISPLAY}"
    # Each tclsh is the server's only client while it runs.
    _tk.append(private_xvfb(TK_DISPLAY))
    return f":{TK_DISPLAY}"


def tk_stopped():
    """Ends the Tk encoder's Xvfb, if it runs."""
    while _tk:
        server = _tk.pop()
        server.terminate()
        server.wait()


def scripted_output(interpreter, name, text, ppm, arguments, env, kind):
    """The file a script of an interpreter (tclsh, perl) writes from the picture as a PPM: run as `interpreter
    script source target arguments...`, in a folder of its own; a script that fails, hangs or writes nothing
    gives no dump."""
    with tempfile.TemporaryDirectory(prefix=interpreter) as folder:
        script, source, target = (os.path.join(folder, n) for n in (name, "in.ppm", "out"))
        pathlib.Path(script).write_text(text)
        pathlib.Path(source).write_bytes(ppm)
        try:
            subprocess.run([interpreter, script, source, target, *arguments], env=env, stdin=subprocess.DEVNULL,
                           capture_output=True, check=True, timeout=120)
        except subprocess.TimeoutExpired:
            raise ValueError(kind)
        if not os.path.exists(target):
            raise ValueError(kind)
        return pathlib.Path(target).read_bytes()


def encode_tk(kind, ppm, w, h):
    """Tk 8.6's photo images with the Tk Img extension's writers (Debian's libtk-img 1.4, through tclsh: `image create
    photo -file` of the picture as a PPM that Tk's own reader reads, then `$photo write`). BMP with img::bmp's `-format
    bmp`, which has no option of depth: it counts the photo's colours and writes 8 bits with a palette where there are
    256 or fewer and the photo has 512 pixels or more (256 BGR0 entries, those past the photo's colours zero, biClrUsed
    256), else 24 bits; a 40-byte BITMAPINFOHEADER, not run-length coded, 2925 pixels a metre, bottom-up, rows padded
    by zeros. So bmp8 is the picture quantized by PIL to 200 colours (every picture of the bench has 2000 pixels or
    more), and a bmp24 of a picture of 256 colours or fewer comes out 8-bit and gives no dump; a photo with alpha is
    written the same way, its alpha dropped (a transparent pixel as gray d9d9d9), so no bmp32. TGA of 24 bits with
    img::tga's `-format {tga -compression none -matte false}`: type 2 (true colour, not run-length coded), no id, no
    colour map, its descriptor 0x20 (origin top left, so rows top-down), no footer (tga_truth adds one for
    tga24-footer). Without -compression none it is run-length coded (type 10), and without -matte false it keeps the
    alpha that every Tk photo has, as 32 bits (no kind the bench scores); it writes no colour-mapped or gray kind, so
    no tga8. PPM with Tk's own `-format ppm` writer: P6 with a maxval of 255 and no comment; it writes no PGM (nor does
    img::ppm's). No XWD. A file whose header gives another size, depth, coding or row order than asked for, or whose
    pixels don't end it, gives no dump."""
    formats = {"bmp24": "bmp", "bmp8": "bmp", "tga24": "tga -compression none -matte false",
               "tga24-footer": "tga -compression none -matte false", "ppm": "ppm"}
    if kind not in formats:
        raise ValueError(kind)
    if kind == "bmp8":
        quantized = Image.open(io.BytesIO(ppm)).convert("RGB").quantize(colors=200).convert("RGB")
        ppm = b"P6\n%d %d\n255\n" % (w, h) + quantized.tobytes()
    env = dict(os.environ, DISPLAY=tk_display())
    data = scripted_output("tclsh", "write.tcl", TK_WRITE, ppm, [formats[kind]], env, kind)
    if kind.startswith("bmp"):
        if len(data) < 54:
            return data, None
        bits = 24 if kind == "bmp24" else 8
        header, width, height, _, depth, coding = struct.unpack("<IiiHHI", data[14:34])
        stride = (w * bits + 31) // 32 * 4
        offset = struct.unpack("<I", data[10:14])[0]
        if data[:2] != b"BM" or (header, width, height, depth, coding) != (40, w, h, bits, 0) or \
                offset != 54 + (1024 if bits == 8 else 0) or len(data) != offset + stride * h:
            return data, None
        return data, written_truth(kind, data, w, h)
    if kind.startswith("tga"):
        if data[:3] != bytes([0, 0, 2]) or data[3:8] != bytes(5) or struct.unpack("<HH", data[12:16]) != (w, h) or \
                data[16:18] != b"\x18\x20" or len(data) != 18 + w * 3 * h:
            return data, None
        return tga_truth(kind, data, w, h)
    header = b"P6\n%d %d\n255\n" % (w, h)
    if not data.startswith(header) or len(data) != len(header) + w * 3 * h:
        return data, None
    return data, written_truth(kind, data, w, h)


def encode_allegro5(kind, ppm, w, h):
    """Allegro 5's image addon (al_save_bitmap of Debian's liballegro-image5.2, through ctypes): al_install_system
    with no display, al_init_image_addon, a memory bitmap (ALLEGRO_MEMORY_BITMAP, its default format ARGB 8888) of
    the picture's size whose pixels are written through al_lock_bitmap as ABGR 8888 LE (R, G, B, A bytes), opaque,
    row by row at the lock's pitch, then saved to a file named .bmp. Its BMP saver has no option of depth: whatever
    the bitmap's format (with alpha or not, 16, 24 or 32 bits, one channel), it writes 24 bits with a 40-byte
    BITMAPINFOHEADER, not run-length coded, no palette (pixels at 54), bottom-up (a positive height), rows padded by
    zeros to 4 bytes. So bmp24 only: no bmp32, no bmp8. Its TGA saver, likewise without options, writes every
    bitmap as 32 bits with alpha (type 2, not run-length coded, descriptor 0x08: 8 alpha bits, origin bottom left;
    no id, no colour map, no footer), no kind the bench scores, so no TGA; it has no Netpbm and no XWD saver. A file
    whose header gives another size, depth, coding or row order than asked for, or whose pixels don't end it, gives
    no dump."""
    import ctypes
    if kind != "bmp24":
        raise ValueError(kind)

    # The part of ALLEGRO_LOCKED_REGION the bench uses: its first row's address and the rows' pitch.
    class Locked(ctypes.Structure):
        _fields_ = [("data", ctypes.c_void_p), ("format", ctypes.c_int), ("pitch", ctypes.c_int),
                    ("pixel_size", ctypes.c_int)]
    core = ctypes.CDLL("liballegro.so.5.2")
    addon = ctypes.CDLL("liballegro_image.so.5.2")
    core.al_get_allegro_version.restype = ctypes.c_uint32
    core.al_install_system.restype = ctypes.c_bool
    core.al_install_system.argtypes = [ctypes.c_int, ctypes.c_void_p]
    core.al_is_system_installed.restype = ctypes.c_bool
    addon.al_init_image_addon.restype = ctypes.c_bool
    core.al_set_new_bitmap_flags.argtypes = [ctypes.c_int]
    core.al_create_bitmap.restype = ctypes.c_void_p
    core.al_create_bitmap.argtypes = [ctypes.c_int, ctypes.c_int]
    core.al_get_bitmap_width.argtypes = [ctypes.c_void_p]
    core.al_get_bitmap_height.argtypes = [ctypes.c_void_p]
    core.al_lock_bitmap.restype = ctypes.POINTER(Locked)
    core.al_lock_bitmap.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
    core.al_unlock_bitmap.argtypes = [ctypes.c_void_p]
    core.al_save_bitmap.restype = ctypes.c_bool
    core.al_save_bitmap.argtypes = [ctypes.c_char_p, ctypes.c_void_p]
    core.al_destroy_bitmap.argtypes = [ctypes.c_void_p]
    # The library's own version, as a program built against it passes; no atexit hook (the process ends it).
    if not core.al_is_system_installed() and not core.al_install_system(core.al_get_allegro_version(), None):
        raise ValueError(kind)
    if not addon.al_init_image_addon():
        raise ValueError(kind)
    # ALLEGRO_MEMORY_BITMAP: pixels in main memory, no display needed.
    core.al_set_new_bitmap_flags(0x0001)
    rgb = np.asarray(Image.open(io.BytesIO(ppm)).convert("RGB"), np.uint8)
    rows = np.concatenate([rgb, np.full((h, w, 1), 255, np.uint8)], axis=2).reshape(h, w * 4)
    bitmap = core.al_create_bitmap(w, h)
    if not bitmap:
        raise ValueError(kind)
    try:
        if (core.al_get_bitmap_width(bitmap), core.al_get_bitmap_height(bitmap)) != (w, h):
            raise ValueError(kind)
        # ALLEGRO_PIXEL_FORMAT_ABGR_8888_LE, ALLEGRO_LOCK_WRITEONLY; the pitch may be more than a row, or negative.
        locked = core.al_lock_bitmap(bitmap, 25, 2)
        if not locked:
            raise ValueError(kind)
        region = locked.contents
        for y in range(h):
            ctypes.memmove(region.data + y * region.pitch, rows[y].tobytes(), w * 4)
        core.al_unlock_bitmap(bitmap)
        with tempfile.TemporaryDirectory(prefix="allegro5") as folder:
            # The saver is chosen by the file name's extension.
            target = os.path.join(folder, "out.bmp")
            if not core.al_save_bitmap(target.encode(), bitmap):
                raise ValueError(kind)
            data = pathlib.Path(target).read_bytes()
    finally:
        core.al_destroy_bitmap(bitmap)
    header, width, height, _, depth, coding = struct.unpack("<IiiHHI", data[14:34])
    stride = (w * 3 + 3) // 4 * 4
    offset = struct.unpack("<I", data[10:14])[0]
    if data[:2] != b"BM" or (header, width, height, depth, coding, offset) != (40, w, h, 24, 0, 54) or \
            len(data) != offset + stride * h:
        return data, None
    return data, written_truth(kind, data, w, h)


# libgdiplus keeps its codecs' list and its state from GdiplusStartup to the process's end.
_gdiplus = []


def gdiplus_started():
    """libgdiplus (through ctypes), started once by GdiplusStartup, with the CLSID of its BMP encoder: the one of
    GdipGetImageEncoders' list whose MIME type is image/bmp. Its WCHARs are 16 bits, UTF-16."""
    import ctypes
    if _gdiplus:
        return _gdiplus[0]

    class StartupInput(ctypes.Structure):
        _fields_ = [("GdiplusVersion", ctypes.c_uint32), ("DebugEventCallback", ctypes.c_void_p),
                    ("SuppressBackgroundThread", ctypes.c_int), ("SuppressExternalCodecs", ctypes.c_int)]

    class CodecInfo(ctypes.Structure):
        _fields_ = [("Clsid", ctypes.c_ubyte * 16), ("FormatID", ctypes.c_ubyte * 16)] + \
            [(name, ctypes.c_void_p) for name in ("CodecName", "DllName", "FormatDescription", "FilenameExtension",
                                                  "MimeType")] + \
            [(name, ctypes.c_uint32) for name in ("Flags", "Version", "SigCount", "SigSize")] + \
            [("SigPattern", ctypes.c_void_p), ("SigMask", ctypes.c_void_p)]

    def wide(address):
        text = []
        while address and ctypes.c_uint16.from_address(address + 2 * len(text)).value:
            text.append(chr(ctypes.c_uint16.from_address(address + 2 * len(text)).value))
        return "".join(text)
    lib = ctypes.CDLL("libgdiplus.so.0")
    lib.GdiplusStartup.argtypes = [ctypes.POINTER(ctypes.c_size_t), ctypes.POINTER(StartupInput), ctypes.c_void_p]
    lib.GdipGetImageEncodersSize.argtypes = [ctypes.POINTER(ctypes.c_uint), ctypes.POINTER(ctypes.c_uint)]
    lib.GdipGetImageEncoders.argtypes = [ctypes.c_uint, ctypes.c_uint, ctypes.c_void_p]
    lib.GdipCreateBitmapFromScan0.argtypes = [ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                              ctypes.c_void_p, ctypes.POINTER(ctypes.c_void_p)]
    lib.GdipSetImagePalette.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
    lib.GdipSaveImageToFile.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_void_p]
    lib.GdipDisposeImage.argtypes = [ctypes.c_void_p]
    token = ctypes.c_size_t()
    if lib.GdiplusStartup(ctypes.byref(token), ctypes.byref(StartupInput(1, None, 0, 0)), None):
        raise RuntimeError("GdiplusStartup failed")
    count, size = ctypes.c_uint(), ctypes.c_uint()
    if lib.GdipGetImageEncodersSize(ctypes.byref(count), ctypes.byref(size)):
        raise RuntimeError("GdipGetImageEncodersSize failed")
    codecs = ctypes.create_string_buffer(max(size.value, count.value * ctypes.sizeof(CodecInfo)))
    if lib.GdipGetImageEncoders(count, size, codecs):
        raise RuntimeError("GdipGetImageEncoders failed")
    infos = ctypes.cast(codecs, ctypes.POINTER(CodecInfo))
    clsid = next((bytes(infos[i].Clsid) for i in range(count.value) if wide(infos[i].MimeType) == "image/bmp"), None)
    if clsid is None:
        raise RuntimeError("libgdiplus has no image/bmp encoder")
    _gdiplus.append((lib, clsid))
    return _gdiplus[0]


def encode_gdiplus(kind, ppm, w, h):
    """Mono's libgdiplus (the GDI+ API in C, 6.1, through ctypes): a bitmap that GdipCreateBitmapFromScan0 made
    of the picture's pixels, saved by GdipSaveImageToFile with the BMP encoder's CLSID, no encoder parameters.
    BMP of 24 bits from PixelFormat24bppRGB; of 32 bits from PixelFormat32bppARGB, BGRA, opaque (alpha 255), BI_RGB
    (no masks); of 8 bits from PixelFormat8bppIndexed whose palette GdipSetImagePalette set to PIL's 200 colours
    at most, up to the last index used (written as just that many BGRA entries, their fourth byte 255, while the
    header's colour count says 0, which readers take for 256: the pixels follow the short palette, at
    bfOffBits). All have a 40-byte BITMAPINFOHEADER, version 3, a biSizeImage of 0, 96 dpi, rows bottom-up (a
    positive height), padded by zeros to 4 bytes. libgdiplus keeps a 24-bit
    bitmap as 32 bits: its 24bppRGB Scan0 is read 4 bytes a pixel (BGRx, a stride of 4 bytes a pixel) though
    the file has 3. It writes no other depth, no TGA, no Netpbm, no XWD. A file whose header gives another
    size, depth, coding or header size than asked for, or whose pixels don't end it, gives no dump."""
    import ctypes
    if kind not in ("bmp24", "bmp32", "bmp8"):
        raise ValueError(kind)
    lib, clsid = gdiplus_started()
    image = Image.open(io.BytesIO(ppm)).convert("RGB")
    rgb = np.asarray(image, np.uint8)
    if kind == "bmp8":
        indexed = image.quantize(colors=200)
        rows = np.ascontiguousarray(np.zeros((h, (w + 3) // 4 * 4), np.uint8))
        rows[:, :w] = np.asarray(indexed, np.uint8)
        # PIL's palette has 256 entries, those past its colours black: only those up to the last index used.
        entries = indexed.getpalette()[:3 * (int(rows[:, :w].max()) + 1)]
        colours = [0xFF000000 | entries[i] << 16 | entries[i + 1] << 8 | entries[i + 2]
                   for i in range(0, len(entries) - 2, 3)]

        class Palette(ctypes.Structure):
            _fields_ = [("Flags", ctypes.c_uint32), ("Count", ctypes.c_uint32),
                        ("Entries", ctypes.c_uint32 * len(colours))]
        palette = Palette(0, len(colours), (ctypes.c_uint32 * len(colours))(*colours))
        form = 0x00030803
    else:
        # B, G, R and a fourth byte a pixel for both: alpha 255 for 32bppARGB, unread for 24bppRGB.
        rows = np.ascontiguousarray(np.dstack([rgb[..., ::-1], np.full((h, w), 255, np.uint8)]).reshape(h, -1))
        form = 0x00021808 if kind == "bmp24" else 0x0026200A
    bitmap = ctypes.c_void_p()
    if lib.GdipCreateBitmapFromScan0(w, h, rows.shape[1], form, rows.ctypes.data, ctypes.byref(bitmap)):
        raise ValueError(kind)
    try:
        if kind == "bmp8" and lib.GdipSetImagePalette(bitmap, ctypes.byref(palette)):
            raise ValueError(kind)
        with tempfile.TemporaryDirectory(prefix="gdiplus") as folder:
            target = os.path.join(folder, "out.bmp")
            if lib.GdipSaveImageToFile(bitmap, (target + "\0").encode("utf-16-le"), clsid, None):
                raise ValueError(kind)
            data = pathlib.Path(target).read_bytes()
    finally:
        lib.GdipDisposeImage(bitmap)
    bits = {"bmp24": 24, "bmp32": 32, "bmp8": 8}[kind]
    header, width, height, _, depth, coding = struct.unpack("<IiiHHI", data[14:34])
    stride = (w * bits + 31) // 32 * 4
    if data[:2] != b"BM" or (header, width, abs(height), depth, coding) != (40, w, h, bits, 0) or \
            len(data) != struct.unpack("<I", data[10:14])[0] + stride * h:
        return data, None
    return data, written_truth(kind, data, w, h)


def encode_oiio(kind, ppm, w, h):
    """OpenImageIO's writers (ImageOutput of Debian's OpenImageIO 2.4, through its Python module), the picture
    read by OIIO's own PNM reader, its gray (for bmp8, tga8 and pgm8) made by ImageBufAlgo.channel_sum with
    Rec. 601 weights and its opaque alpha (for bmp32) by ImageBufAlgo.channels. The writers have no option of
    depth: the channel count picks it. BMP of 24 bits from 3 channels, of 32 bits from 4 (BGRA, opaque, BI_RGB,
    no masks) and of 8 bits from 1, with a gray palette of 256 entries (entry i is i, i, i and 255; biClrUsed and
    biClrImportant 256); all a 40-byte BITMAPINFOHEADER, version 3, no resolution, bottom-up (a positive height),
    rows padded by zeros to 4 bytes, biSizeImage the pixel count (w * h) rather than the rows' bytes. TGA with
    compression set to "none" (uncompressed is its default too): type 2, 24 bits, from 3 channels and type 3,
    8 bits, gray, from 1, no id, no colour map, descriptor 0 (origin bottom left, so rows bottom-up), then a
    TGA 2.0 extension area of 495 bytes (all zero but its size and a software version of 20407) and the footer
    that points at it (tga_truth cuts after the pixels and adds a bare footer for tga24-footer). PNM: P6 from 3
    channels and P5 from 1, a maxval of 255, no comment. Its 16-bit PNM (oiio:BitsPerSample 16, maxval 65535)
    is broken in 2.4.7: each row holds the row's samples as 8 bits, swapped in pairs, then as many bytes from past
    them, so no pgm16; it writes no XWD. A file whose header gives another size, depth, coding, palette or row
    order than asked for, or whose pixels (and, in a TGA, extension area and footer) don't end it, gives no
    dump."""
    import OpenImageIO as oiio
    if kind not in ("bmp24", "bmp32", "bmp8", "tga24", "tga24-footer", "tga8", "ppm", "pgm8"):
        raise ValueError(kind)
    channels = {"bmp32": 4, "bmp8": 1, "tga8": 1, "pgm8": 1}.get(kind, 3)
    suffix = {"bmp": ".bmp", "tga": ".tga"}.get(kind[:3], ".ppm" if kind == "ppm" else ".pgm")
    with tempfile.TemporaryDirectory(prefix="oiio") as folder:
        source, target = os.path.join(folder, "in.ppm"), os.path.join(folder, "out" + suffix)
        pathlib.Path(source).write_bytes(ppm)
        picture = oiio.ImageBuf(source)
        if not picture.read(0, 0, True, oiio.UINT8) or picture.pixeltype != oiio.UINT8 or \
                (picture.roi.width, picture.roi.height, picture.nchannels) != (w, h, 3):
            raise ValueError(kind)
        if channels == 1:
            picture = oiio.ImageBufAlgo.channel_sum(picture, (0.299, 0.587, 0.114))
        elif channels == 4:
            picture = oiio.ImageBufAlgo.channels(picture, (0, 1, 2, 1.0), ("R", "G", "B", "A"))
        # write_image takes the pixels as h x w x channels: a 2-D array of one channel it reads otherwise.
        pixels = picture.get_pixels(oiio.UINT8).reshape(h, w, channels)
        header = oiio.ImageSpec(w, h, channels, oiio.UINT8)
        if kind.startswith("tga"):
            header.attribute("compression", "none")
        out = oiio.ImageOutput.create(target)
        if out is None:
            raise ValueError(kind)
        try:
            if not out.open(target, header) or not out.write_image(pixels):
                raise ValueError(kind)
        finally:
            out.close()
        data = pathlib.Path(target).read_bytes()
    if kind.startswith("bmp"):
        if len(data) < 54:
            return data, None
        bits = 8 * channels
        header, width, height, _, depth, coding = struct.unpack("<IiiHHI", data[14:34])
        stride = (w * bits + 31) // 32 * 4
        offset = struct.unpack("<I", data[10:14])[0]
        ramp = np.repeat(np.arange(256, dtype=np.uint8), 4).reshape(256, 4)
        ramp[:, 3] = 255
        if data[:2] != b"BM" or (header, width, height, depth, coding) != (40, w, h, bits, 0) or \
                offset != 54 + (1024 if bits == 8 else 0) or len(data) != offset + stride * h or \
                (bits == 8 and data[54:1078] != ramp.tobytes()):
            return data, None
        return data, written_truth(kind, data, w, h)
    if kind.startswith("tga"):
        bits = 8 * channels
        end = 18 + w * channels * h
        if data[:3] != bytes([0, 0, 3 if bits == 8 else 2]) or data[3:8] != bytes(5) or \
                struct.unpack("<HH", data[12:16]) != (w, h) or data[16:18] != bytes([bits, 0]) or \
                len(data) != end + 495 + 26 or struct.unpack("<H", data[end:end + 2])[0] != 495 or \
                data[-26:] != struct.pack("<II", end, 0) + b"TRUEVISION-XFILE.\0":
            return data, None
        return tga_truth(kind, data, w, h)
    header = b"P%d\n%d %d\n255\n" % (6 if channels == 3 else 5, w, h)
    if not data.startswith(header) or len(data) != len(header) + w * channels * h:
        return data, None
    return data, written_truth(kind, data, w, h)


# Imager reads the picture as the bench's binary PPM and writes it with its own writers; a bmp8 or tga8 is
# first made paletted by its to_paletted (median cut, 200 colours at most, each pixel the closest of them), a
# pgm8 or pgm16 gray by its convert (preset gray), a pgm16 16 bits a sample by to_rgb16.
IMAGER_WRITE = r"""
use strict;
use warnings;
use Imager;
my ($source, $target, $kind) = @ARGV;
my $image = Imager->new(file => $source, type => 'pnm') or die Imager->errstr;
my %options;
if ($kind eq 'bmp8' || $kind eq 'tga8') {
    $image = $image->to_paletted(make_colors => 'mediancut', max_colors => 200, translate => 'closest')
        or die Imager->errstr;
}
if ($kind eq 'pgm8' || $kind eq 'pgm16') {
    $image = $image->convert(preset => 'gray') or die Imager->errstr;
}
if ($kind eq 'pgm16') {
    $image = $image->to_rgb16 or die Imager->errstr;
    $options{pnm_write_wide_data} = 1;
}
my $type = $kind =~ /^bmp/ ? 'bmp' : $kind =~ /^tga/ ? 'tga' : 'pnm';
$options{compress} = 0 if $type eq 'tga';
$image->write(file => $target, type => $type, %options) or die $image->errstr;
"""


def encode_imager(kind, ppm, w, h):
    """Perl's Imager (Debian's libimager-perl, 1.019, through perl: a small program that reads the picture as
    binary PPM and writes it with Imager's own BMP, TGA and PNM writers). BMP of 24 bits from the RGB image, with
    a 40-byte BITMAPINFOHEADER (version 3), not run-length coded, biSizeImage set, 2835 pixels a metre, pixels at
    54, bottom-up (a positive height), rows padded by zeros to 4 bytes; an image with alpha or one channel is
    written as 24 bits too, so no bmp32. Of 8 bits from the paletted image that to_paletted made (median cut, 200
    colours at most): the palette's own colours as BGR0 entries, biClrUsed and biClrImportant that count, the
    pixels after them at bfOffBits, same header, order and padding. The writer picks the depth by the palette's
    size: 2 colours or fewer are written as 1 bit, 16 or fewer as 4, so a picture of 16 colours or fewer gives no
    bmp8 dump. TGA with compress => 0 (else run-length coded, types 10 and 9): of 24 bits from the RGB image,
    type 2, and of 8 bits from the paletted image, type 1, colour-mapped (map from index 0, as many 24-bit BGR
    entries as the palette has colours); no id, descriptor 0x20 (origin top left, so rows top-down), no TGA 2.0
    footer, so no tga24-footer (a one-channel image is written as type 3 gray, an image with alpha as 32 bits).
    PNM: P6 of the RGB image, P5 of the gray image (convert's preset gray) with a maxval of 255, and P5 of 16
    bits (to_rgb16, pnm_write_wide_data), big-endian, the 8-bit gray times 257, a maxval of 65535; each with the
    comment line "#CREATOR: Imager" after the magic. No XWD. A file whose header gives another size, depth,
    coding, palette or row order than asked for, or whose pixels don't end it, gives no dump."""
    if kind not in ("bmp24", "bmp8", "tga24", "tga8", "ppm", "pgm8", "pgm16"):
        raise ValueError(kind)
    data = scripted_output("perl", "write.pl", IMAGER_WRITE, ppm, [kind], None, kind)
    if kind.startswith("bmp"):
        if len(data) < 54:
            return data, None
        bits = 24 if kind == "bmp24" else 8
        header, width, height, _, depth, coding = struct.unpack("<IiiHHI", data[14:34])
        used, important = struct.unpack("<II", data[46:54])
        stride = (w * bits + 31) // 32 * 4
        offset = struct.unpack("<I", data[10:14])[0]
        if data[:2] != b"BM" or (header, width, height, depth, coding) != (40, w, h, bits, 0) or \
                (bits == 8 and not 16 < used <= 256) or offset != 54 + (4 * used if bits == 8 else 0) or \
                len(data) != offset + stride * h:
            return data, None
        return data, written_truth(kind, data, w, h)
    if kind.startswith("tga"):
        if len(data) < 18:
            return data, None
        # No id; a colour map of 24-bit entries from index 0 for tga8 only; 8 or 24 bits, top left (0x20).
        mapped = kind == "tga8"
        first, entries, entry_bits = struct.unpack("<HHB", data[3:8])
        colour_map = (0, entries, 24) if mapped and 0 < entries <= 256 else (0, 0, 0)
        if data[:3] != bytes([0, 1, 1] if mapped else [0, 0, 2]) or (first, entries, entry_bits) != colour_map or \
                struct.unpack("<HH", data[12:16]) != (w, h) or data[16:18] != bytes([8 if mapped else 24, 0x20]) or \
                len(data) != 18 + 3 * entries + w * (1 if mapped else 3) * h:
            return data, None
        return tga_truth(kind, data, w, h)
    magic, pixel, maxval = {"ppm": (b"P6", 3, 255), "pgm8": (b"P5", 1, 255), "pgm16": (b"P5", 2, 65535)}[kind]
    header = magic + b"\n#CREATOR: Imager\n%d %d\n%d\n" % (w, h, maxval)
    if not data.startswith(header) or len(data) != len(header) + w * pixel * h:
        return data, None
    return data, written_truth(kind, data, w, h)


# The Irrlicht encoder's program: it reads the picture as binary PPM and hands its pixels, as an ECF_R8G8B8 image
# (each pixel its red, green and blue bytes, rows top first, as the PPM holds them), to the writer that a null
# device's video driver picks by the target's extension. The device logs nothing.
IRRLICHT_WRITE = r"""
#include <irrlicht.h>
#include <cstdio>
#include <vector>

using namespace irr;

// A header field of a PPM: its digits, after whitespace and comment lines; the one whitespace byte after them
// is read too.
static int field(FILE* file) {
    int c = fgetc(file);
    while (c == '#' || c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        if (c == '#')
            while (c != '\n' && c != EOF)
                c = fgetc(file);
        c = fgetc(file);
    }
    int value = 0, digits = 0;
    for (; c >= '0' && c <= '9' && digits < 9; ++digits, c = fgetc(file))
        value = value * 10 + (c - '0');
    return digits ? value : -1;
}

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    FILE* file = fopen(argv[1], "rb");
    if (!file || fgetc(file) != 'P' || fgetc(file) != '6')
        return 3;
    int w = field(file), h = field(file), maxval = field(file);
    if (w <= 0 || h <= 0 || maxval != 255)
        return 3;
    std::vector<unsigned char> pixels((size_t)w * h * 3);
    if (fread(pixels.data(), 1, pixels.size(), file) != pixels.size())
        return 3;
    fclose(file);
    SIrrlichtCreationParameters parameters;
    parameters.DriverType = video::EDT_NULL;
    parameters.LoggingLevel = ELL_NONE;
    IrrlichtDevice* device = createDeviceEx(parameters);
    if (!device)
        return 4;
    video::IVideoDriver* driver = device->getVideoDriver();
    video::IImage* image = driver->createImageFromData(video::ECF_R8G8B8, core::dimension2d<u32>(w, h),
                                                       pixels.data(), true, false);
    bool written = image && driver->writeImageToFile(image, argv[2]);
    if (image)
        image->drop();
    device->drop();
    return written ? 0 : 5;
}
"""
_irrlicht = []


def irrlicht_program():
    """The Irrlicht encoder's program: g++ compiles it at the first call, linked with -lIrrlicht, into a temporary
    folder that goes when the build ends."""
    if not _irrlicht:
        folder = tempfile.TemporaryDirectory(prefix="irrlicht")
        source, program = os.path.join(folder.name, "write.cpp"), os.path.join(folder.name, "write")
        pathlib.Path(source).write_text(IRRLICHT_WRITE)
        made = subprocess.run(["g++", "-O2", "-I/usr/include/irrlicht", "-o", program, source, "-lIrrlicht"],
                              capture_output=True)
        if made.returncode:
            raise RuntimeError("g++ failed on the Irrlicht encoder: " + made.stderr.decode(errors="replace"))
        _irrlicht.append(folder)
    return os.path.join(_irrlicht[0].name, "write")


def encode_irrlicht(kind, ppm, w, h):
    """The Irrlicht engine's image writers (Debian's libirrlicht 1.8.5, IVideoDriver::writeImageToFile of a null
    device, EDT_NULL), through a small C++ program (IRRLICHT_WRITE) that reads the picture as binary PPM and
    gives it to them as an ECF_R8G8B8 image. BMP: always 24 bits, whatever the image's format (the writer has
    no other depth and no palettes), a 40-byte BITMAPINFOHEADER (version 3), BI_RGB, no resolution, no colour
    counts, biSizeImage the padded rows' bytes, pixels at 54, BGR, bottom-up (a positive height), each row
    padded by zeros to 4 bytes. TGA: not run-length coded (the writer has no option of it), type 2, no id, no
    colour map, 24 bits from the RGB image, BGR, descriptor 0x20 (origin top left, so rows top-down), no
    padding, and after the pixels the bare TGA 2.0 footer (no extension area: both offsets 0, then
    "TRUEVISION-XFILE." and its NUL), so tga24-footer and no tga24; an image with alpha it would write as 32 bits
    (descriptor 0x28), no kind the bench scores. Its PPM writer writes only ASCII P3 (its binary switch is fixed
    off), so no ppm; it writes no 8-bit BMP or TGA, no PGM and no XWD. A file whose header gives another size,
    depth, coding or row order than asked for, or whose pixels (and, in a TGA, footer) don't end it, gives no
    dump."""
    if kind not in ("bmp24", "tga24-footer"):
        raise ValueError(kind)
    with tempfile.TemporaryDirectory(prefix="irrlicht") as folder:
        source, target = os.path.join(folder, "in.ppm"), os.path.join(folder, "out." + kind[:3])
        pathlib.Path(source).write_bytes(ppm)
        try:
            subprocess.run([irrlicht_program(), source, target], stdin=subprocess.DEVNULL, capture_output=True,
                           check=True, timeout=120)
        except subprocess.TimeoutExpired:
            raise ValueError(kind)
        if not os.path.exists(target):
            raise ValueError(kind)
        data = pathlib.Path(target).read_bytes()
    if kind == "bmp24":
        if len(data) < 54:
            return data, None
        header, width, height, planes, depth, coding, size = struct.unpack("<IiiHHII", data[14:38])
        stride = (w * 3 + 3) // 4 * 4
        if data[:2] != b"BM" or (header, width, height, planes, depth, coding) != (40, w, h, 1, 24, 0) or \
                struct.unpack("<I", data[10:14])[0] != 54 or size != stride * h or len(data) != 54 + stride * h:
            return data, None
        return data, written_truth(kind, data, w, h)
    # No id, no colour map, true colour, 24 bits, top left; the pixels, then the bare footer, end the file.
    end = 18 + w * 3 * h
    if data[:8] != bytes([0, 0, 2, 0, 0, 0, 0, 0]) or struct.unpack("<HH", data[12:16]) != (w, h) or \
            data[16:18] != bytes([24, 0x20]) or len(data) != end + 26 or \
            data[end:] != bytes(8) + b"TRUEVISION-XFILE.\0":
        return data, None
    return tga_truth(kind, data, w, h)


# fcl-image reads the picture as the bench's binary PPM with its own PNM reader into a TFPMemoryImage and writes
# it with its own writers. FPReadPNM (FPC 3.2.2) reads the header through a buffer of 1024 bytes and then the binary
# rows from the stream after that buffer, so from a file it starts the rows past the header and fails at the end;
# the program hands it a stream that gives one byte a call, so the buffer never holds more than the header. A bmp8
# is the image made paletted (UsePalette, each colour once, in the order first met); the BMP writer's depth is its
# BitsPerPixel; pgm8 is TFPWriterPNM's own gray (its Rec. 601 weights) of the RGB image.
FCL_WRITE = r"""
program fclwrite;
{$mode objfpc}{$h+}
uses Classes, SysUtils, FPImage, FPReadPNM, FPWriteBMP, FPWriteTGA, FPWritePNM;

type
  TByteStream = class(TMemoryStream)
    function Read(var Buffer; Count: Longint): Longint; override;
  end;

function TByteStream.Read(var Buffer; Count: Longint): Longint;
begin
  if Count > 1 then
    Count := 1;
  Result := inherited Read(Buffer, Count);
end;

var
  source: TByteStream;
  image: TFPMemoryImage;
  reader: TFPReaderPNM;
  writer: TFPCustomImageWriter;
  kind: string;
begin
  kind := ParamStr(3);
  source := TByteStream.Create;
  source.LoadFromFile(ParamStr(1));
  image := TFPMemoryImage.Create(0, 0);
  reader := TFPReaderPNM.Create;
  image.LoadFromStream(source, reader);
  if (kind = 'bmp24') or (kind = 'bmp32') or (kind = 'bmp8') then
  begin
    writer := TFPWriterBMP.Create;
    if kind = 'bmp8' then
    begin
      image.UsePalette := True;
      TFPWriterBMP(writer).BitsPerPixel := 8;
    end
    else if kind = 'bmp32' then
      TFPWriterBMP(writer).BitsPerPixel := 32
    else
      TFPWriterBMP(writer).BitsPerPixel := 24;
  end
  else if kind = 'tga24' then
    writer := TFPWriterTarga.Create
  else if (kind = 'ppm') or (kind = 'pgm8') then
  begin
    writer := TFPWriterPNM.Create;
    TFPWriterPNM(writer).BinaryFormat := True;
    if kind = 'ppm' then
      TFPWriterPNM(writer).ColorDepth := pcdRGB
    else
      TFPWriterPNM(writer).ColorDepth := pcdGrayscale;
  end
  else
    raise Exception.Create('no such kind: ' + kind);
  image.SaveToFile(ParamStr(2), writer);
  writer.Free;
  reader.Free;
  image.Free;
  source.Free;
end.
"""
_fcl = []


def fcl_program():
    """The fcl-image encoder's program: fpc compiles it at the first call, into a temporary folder that goes when
    the build ends."""
    if not _fcl:
        folder = tempfile.TemporaryDirectory(prefix="fcl")
        source = os.path.join(folder.name, "fclwrite.pas")
        pathlib.Path(source).write_text(FCL_WRITE)
        made = subprocess.run(["fpc", "-v0", "-FE" + folder.name, source], capture_output=True)
        if made.returncode or not os.path.exists(os.path.join(folder.name, "fclwrite")):
            raise RuntimeError("fpc failed on the fcl-image encoder: " + made.stdout.decode(errors="replace"))
        _fcl.append(folder)
    return os.path.join(_fcl[0].name, "fclwrite")


def encode_fclimage(kind, ppm, w, h):
    """Free Pascal's fcl-image (Debian's fp-units-fcl 3.2.2, through a small Pascal program, FCL_WRITE, compiled by
    fpc once a build): the picture read as binary PPM by its own FPReadPNM into a TFPMemoryImage and written by
    its own writers. TFPWriterBMP, its depth set by BitsPerPixel: 24 bits, 32 bits (BGRA, the alpha FPReadPNM
    gives, opaque, BI_RGB, no masks) and 8 bits from the paletted image (UsePalette, made of PIL's quantized
    picture, 200 colours at most): the palette just the image's colours as BGR0 entries, in the order the rows
    first meet them, biClrUsed that count and biClrImportant 0, the pixels after it at bfOffBits (an 8-bit BMP
    even of a few colours, as the depth is asked for). All a 40-byte BITMAPINFOHEADER (version 3), biSizeImage
    that of the padded rows, 100 pixels a metre (the writer's default), bottom-up (a positive height), rows
    padded by zeros to 4 bytes; not run-length coded (RLECompress is off). TFPWriterTarga has no options: it
    writes 24-bit true colour only, type 2, no id (the image has no identification), no colour map, its
    descriptor 0x20 (origin top left, so rows top-down), and no TGA 2.0 footer, so no tga8 and no
    tga24-footer. TFPWriterPNM with BinaryFormat: P6 (ColorDepth pcdRGB) and P5 (pcdGrayscale, its own Rec. 601
    gray), a maxval of 255, no comment; its 16-bit P5 (FullWidth, maxval 65535) holds its samples in the
    machine's byte order, little-endian here, where Netpbm's are big-endian, so no pgm16. No XWD writer. A file
    whose header gives another size, depth, coding, palette or row order than asked for, or whose pixels don't
    end it, gives no dump."""
    if kind not in ("bmp24", "bmp32", "bmp8", "tga24", "ppm", "pgm8"):
        raise ValueError(kind)
    source = ppm
    if kind == "bmp8":
        quantized = Image.open(io.BytesIO(ppm)).convert("RGB").quantize(colors=200).convert("RGB")
        source = b"P6\n%d %d\n255\n" % (w, h) + quantized.tobytes()
    program = fcl_program()
    with tempfile.TemporaryDirectory(prefix="fclimage") as folder:
        picture, target = os.path.join(folder, "in.ppm"), os.path.join(folder, "out")
        pathlib.Path(picture).write_bytes(source)
        try:
            subprocess.run([program, picture, target, kind], stdin=subprocess.DEVNULL, capture_output=True,
                           check=True, timeout=120)
        except subprocess.TimeoutExpired:
            raise ValueError(kind)
        if not os.path.exists(target):
            raise ValueError(kind)
        data = pathlib.Path(target).read_bytes()
    if kind.startswith("bmp"):
        if len(data) < 54:
            return data, None
        bits = {"bmp24": 24, "bmp32": 32, "bmp8": 8}[kind]
        header, width, height, _, depth, coding, size = struct.unpack("<IiiHHII", data[14:38])
        used, important = struct.unpack("<II", data[46:54])
        stride = (w * bits + 31) // 32 * 4
        offset = struct.unpack("<I", data[10:14])[0]
        if data[:2] != b"BM" or (header, width, height, depth, coding, size) != (40, w, h, bits, 0, stride * h) or \
                (bits == 8 and not 0 < used <= 256) or (bits != 8 and used != 0) or important != 0 or \
                offset != 54 + 4 * used or len(data) != offset + stride * h:
            return data, None
        return data, written_truth(kind, data, w, h)
    if kind == "tga24":
        if data[:3] != bytes([0, 0, 2]) or data[3:12] != bytes(9) or struct.unpack("<HH", data[12:16]) != (w, h) or \
                data[16:18] != b"\x18\x20" or len(data) != 18 + w * 3 * h:
            return data, None
        return tga_truth(kind, data, w, h)
    magic, pixel = {"ppm": (b"P6", 3), "pgm8": (b"P5", 1)}[kind]
    header = magic + b"\n%d %d\n255\n" % (w, h)
    if not data.startswith(header) or len(data) != len(header) + w * pixel * h:
        return data, None
    return data, written_truth(kind, data, w, h)


def encode(kind, encoder, ppm, w, h):
    if encoder == "fclimage":
        return encode_fclimage(kind, ppm, w, h)
    if encoder == "irrlicht":
        return encode_irrlicht(kind, ppm, w, h)
    if encoder == "imager":
        return encode_imager(kind, ppm, w, h)
    if encoder == "oiio":
        return encode_oiio(kind, ppm, w, h)
    if encoder == "gdiplus":
        return encode_gdiplus(kind, ppm, w, h)
    if encoder == "allegro5":
        return encode_allegro5(kind, ppm, w, h)
    if encoder == "tk":
        return encode_tk(kind, ppm, w, h)
    if encoder == "imageio":
        return encode_imageio(kind, ppm, w, h)
    if encoder == "wx":
        return encode_wx(kind, ppm, w, h)
    if encoder == "sdl12":
        return encode_sdl12(kind, ppm, w, h)
    if encoder == "gdkpixbuf":
        return encode_gdkpixbuf(kind, ppm, w, h)
    if encoder == "stb":
        return encode_stb(kind, ppm, w, h)
    if encoder == "gd":
        return encode_gd(kind, ppm, w, h)
    if encoder == "allegro":
        return encode_allegro(kind, ppm, w, h)
    if encoder == "devil":
        return encode_devil(kind, ppm, w, h)
    if encoder == "leptonica":
        return encode_leptonica(kind, ppm, w, h)
    if encoder == "freeimage":
        return encode_freeimage(kind, ppm, w, h)
    if encoder == "imlib2":
        return encode_imlib2(kind, ppm, w, h)
    if encoder == "djpeg":
        return encode_djpeg(kind, ppm, w, h)
    if encoder == "vips":
        return encode_vips(kind, ppm, w, h)
    if encoder == "gmic":
        return encode_gmic(kind, ppm, w, h)
    if encoder == "qt":
        return encode_qt(kind, ppm, w, h)
    if encoder == "pygame":
        return encode_pygame(kind, ppm, w, h)
    if encoder == "opencv":
        return encode_opencv(kind, ppm, w, h)
    if encoder == "gdal":
        return encode_gdal(kind, ppm, w, h)
    if encoder == "ffmpeg":
        return encode_ffmpeg(kind, ppm, w, h)
    if encoder == "pil":
        return encode_pil(kind, ppm, w, h)
    convert = ["gm", "convert"] if encoder == "graphicsmagick" else ["convert"]
    im = encoder in ("imagemagick", "graphicsmagick")
    if kind == "bmp24":
        data = run(convert + ["ppm:-", "-type", "TrueColor", "bmp3:-"], ppm) if im else run(["ppmtobmp", "-bpp", "24"], ppm)
        stride = (w * 3 + 3) // 4 * 4
        return data, (stride, len(data) - stride * h, 3, "bgr24", True)
    if kind == "bmp32":
        data = run(convert + ["ppm:-", "-alpha", "on", "bmp:-"], ppm)
        stride = w * 4
        return data, (stride, len(data) - stride * h, 4, "bgrx32", True)
    if kind == "bmp8":
        if im:
            data = run(convert + ["ppm:-", "-colors", "200", "-type", "Palette", "-compress", "None", "bmp3:-"], ppm)
        else:
            data = run(["ppmtobmp", "-bpp", "8"], run(["pnmquant", "200"], ppm))
        if struct.unpack("<I", data[30:34])[0] != 0:
            return data, None
        bits = struct.unpack("<H", data[28:30])[0]
        stride = (w * bits + 31) // 32 * 4
        return data, (stride, struct.unpack("<I", data[10:14])[0], 1, "gray8" if bits == 8 else None, True)
    if kind.startswith("tga"):
        if kind == "tga8":
            data = run(convert + ["ppm:-", "-colors", "200", "-type", "Palette", "-compress", "None", "tga:-"], ppm) \
                if im else run(["ppmtotga", "-cmap"], run(["pnmquant", "200"], ppm))
        else:
            data = run(convert + ["ppm:-", "-type", "TrueColor", "-compress", "None", "tga:-"], ppm) \
                if im else run(["ppmtotga", "-rgb", "-norle"], ppm)
        return tga_truth(kind, data, w, h)
    if kind == "xwd":
        data = run(convert + ["ppm:-", "xwd:-"], ppm) if im else run(["pnmtoxwd"], ppm)
        skip, stride, height, bits, fmt = xwd_truth(data)
        return data, (stride, skip, max(1, bits // 8), fmt, False)
    if kind == "ppm":
        data = run(convert + ["ppm:-", "ppm:-"], ppm) if im else run(["pnmtopnm"], ppm)
        return data, (w * 3, len(data) - w * 3 * h, 3, "rgb24", False)
    if kind == "pgm16":
        data = run(convert + ["ppm:-", "-colorspace", "gray", "-depth", "16", "pgm:-"], ppm) if im \
            else run(["pamdepth", "65535"], run(["ppmtopgm"], ppm))
        return data, (w * 2, len(data) - w * 2 * h, 2, "gray16be", False)
    raise ValueError(kind)


# --- headerless dumps of pictures --------------------------------------------

def vga_dumps(which, images, rng):
    dumps = []
    for name, rgb in images:
        h, w = rgb.shape[:2]
        if w < 16:
            continue
        indexed = Image.fromarray(rgb).quantize(colors=int(rng.integers(16, 257)))
        palette = np.array(indexed.getpalette()[:768] + [0] * max(0, 768 - len(indexed.getpalette())), np.uint8)
        vga = (palette >> 2).astype(np.uint8).tobytes()
        pixels = np.asarray(indexed, np.uint8)
        dumps.append(Dump("vga-palette", name, vga + pixels.tobytes(), w, 768, 1, "gray8"))
    return dumps


def sensor_dumps(which, images, rng):
    dumps = []
    for (name, rgb), (align, order) in zip(images, SETS[which]["sensors"] * len(images)):
        gray = rgb @ np.array([0.299, 0.587, 0.114]) * 16
        value = np.clip(np.rint(gray * 0.9 + 64 + rng.normal(0, 6, gray.shape)), 0, 4095).astype(np.uint16)
        if align == "msb":
            value <<= 4
        data = value.astype(order + "u2").tobytes()
        if align == "lsb":
            fmt = "gray12le" if order == "<" else "gray12be"
        else:
            fmt = "gray16le" if order == "<" else "gray16be"
        header = bytes(int(rng.choice([0, 0, 64, 512])))
        dumps.append(Dump(f"sensor-{align}-{'le' if order == '<' else 'be'}", name, header + data,
                          rgb.shape[1] * 2, len(header), 2, fmt))
    return dumps


def sprite_dumps(which, images, rng):
    """Sprite sheets and pictures as games keep them: 8-bit indices, RGBA, RGB, no header."""
    dumps = []
    for name, rgb in images:
        h, w = rgb.shape[:2]
        fmt = ["gray8", "rgb24", "bgrx32"][int(rng.integers(3))]
        raster = to_format(rgb, fmt) if fmt != "gray8" else np.asarray(
            Image.fromarray(rgb).quantize(colors=int(rng.integers(16, 257))), np.uint8)
        if raster.shape[1] > 65535:
            continue
        dumps.append(Dump(f"sprites-{fmt}", name, raster.tobytes(), raster.shape[1], 0,
                          {"gray8": 1, "rgb24": 3, "bgrx32": 4}[fmt], fmt))
    return dumps


# --- scoring ----------------------------------------------------------------

def run_guess(binary, data, folder, index):
    path = folder / f"d{index:04d}.raw"
    path.write_bytes(data)
    start = time.perf_counter()
    proc = subprocess.run([binary, "--guess", str(path)], capture_output=True)
    elapsed = time.perf_counter() - start
    layouts = []
    call = ""
    for line in proc.stdout.decode(errors="replace").splitlines():
        if line.startswith("ScreenWidth="):
            layouts.append(dict(item.split("=", 1) for item in line.split()))
        elif line.startswith("velkris"):
            call = line
    path.unlink()
    return proc.returncode, layouts, call, elapsed


def percent(a, b):
    return f"{100.0 * a / b:.1f}%" if b else "-"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--set", default="producers-held-out", choices=[f"producers-{name}" for name in SETS])
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--binary", default=str(ROOT / "build" / "velkris"))
    parser.add_argument("--show-misses", action="store_true")
    parser.add_argument("--display", type=int, default=None)
    args = parser.parse_args()
    which = args.set.split("-", 1)[1]
    seed = SETS[which]["seed"]
    rng = np.random.default_rng(seed)
    WORK.mkdir(parents=True, exist_ok=True)
    folder = WORK / which
    folder.mkdir(exist_ok=True)

    images = images_of(which, rng, 160)
    wallpapers = [p for p in sorted(glob.glob(SETS[which]["wallpapers"]))][:6]
    # A display of the set's own, so that sets can be built side by side.
    display = args.display if args.display is not None else 90 + list(SETS).index(which)
    cache = folder / "screens.npz"
    if cache.exists():
        stored = np.load(cache, allow_pickle=True)
        screens = list(zip(stored["names"], [bytes(d) for d in stored["data"]]))
    else:
        screens = xvfb_screens(which, np.random.default_rng([seed, 1]), wallpapers, display)
        np.savez(cache, names=np.array([n for n, _ in screens], object),
                 data=np.array([np.frombuffer(d, np.uint8) for _, d in screens], object))
    dumps = framebuffer_dumps(which, screens, rng)
    dumps += encoded_dumps(which, images[:60], rng)
    dumps += vga_dumps(which, images[60:90], rng)
    dumps += sensor_dumps(which, images[90:110], rng)
    dumps += sprite_dumps(which, images[110:160], rng)

    from guess import plain_method
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        results = list(pool.map(lambda i: run_guess(args.binary, dumps[i].data, folder, i), range(len(dumps))))
    noise = []
    for i in range(10):
        size = int(np.exp(rng.uniform(np.log(4096), np.log(4 << 20))))
        noise.append(rng.integers(0, 256, size, dtype=np.uint8).tobytes() if i < 5 else
                     __import__("zlib").compress(images[i][1].tobytes(), 9))
    noise_results = [run_guess(args.binary, d, folder, 9000 + i) for i, d in enumerate(noise)]
    refused = sum(r[0] == 3 for r in noise_results)

    groups = {}
    for d, (status, layouts, call, elapsed) in zip(dumps, results):
        group = "known containers" if d.kind in ("xwd", "bmp24", "bmp32", "bmp8", "tga24", "tga24-footer", "tga8",
                                                   "ppm", "pgm16", "pgm8") else "headerless / unknown header"
        first = layouts[0] if layouts else {}
        w_ok = first.get("ScreenWidth") == str(d.width)
        skip_ok = w_ok and first.get("skip") == str(d.skip)
        pixel_ok = first.get("pixel") == str(d.pixel)
        fmt_ok = first.get("format") in alike(d.fmt) if d.fmt else False
        flip_ok = ("--flip" in call) == d.flip
        exact = w_ok and skip_ok and pixel_ok and fmt_ok and flip_ok
        plain = plain_method(d.data)
        p_ok = plain is not None and plain[0] == d.width
        p_skip = p_ok and plain[1] == d.skip
        for key in (group, d.kind):
            g = groups.setdefault(key, [0] * 10)
            g[0] += 1
            g[1] += w_ok
            g[2] += any(l.get("ScreenWidth") == str(d.width) for l in layouts)
            g[3] += skip_ok
            g[4] += pixel_ok
            g[5] += exact
            g[6] += p_ok
            g[7] += p_skip
            g[8] += w_ok and skip_ok and fmt_ok and flip_ok
            g[9] = max(g[9], elapsed)
        if args.show_misses and not exact:
            print(f"miss {d.kind} {d.source} size={len(d.data)} want W={d.width} skip={d.skip} pixel={d.pixel} "
                  f"fmt={d.fmt} flip={d.flip} got {[(l.get('ScreenWidth'), l.get('skip'), l.get('pixel'), l.get('format')) for l in layouts[:5]]} "
                  f"call={call!r} plain={plain}", file=sys.stderr)

    print(f"velkris --guess on the producers' {which} set (seed {seed}): {len(dumps)} dumps, "
          f"{len(screens)} X screens, {len(images)} pictures")
    print()
    print("| kind | dumps | first width | listed | skip (width right) | pixel size | right picture | "
          "all exact | plain width | plain skip | slowest |")
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    order = ["known containers", "headerless / unknown header"] + sorted(k for k in groups if " " not in k)
    for key in order:
        if key not in groups:
            continue
        n, w, listed, skip, pixel, exact, pw, ps, picture, slow = groups[key]
        print(f"| {key} | {n} | {percent(w, n)} | {percent(listed, n)} | {percent(skip, w)} | {percent(pixel, n)} | "
              f"{percent(picture, n)} | {percent(exact, n)} | {percent(pw, n)} | {percent(ps, pw)} | {slow * 1000:.0f} ms |")
    print()
    print(f"random and compressed files refused: {refused}/{len(noise)}")


if __name__ == "__main__":
    main()
