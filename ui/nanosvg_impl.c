/* The one translation unit that holds nanosvg's parser and rasteriser (two headers). */
#include <stdio.h>
#include <string.h>
#include <float.h>
#define SDLCALL
#define NANOSVG_IMPLEMENTATION
#define NANOSVGRAST_IMPLEMENTATION
#include <nanosvg.h>
#include <nanosvgrast.h>
