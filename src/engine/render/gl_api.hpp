#pragma once
// Private to the render backend: the one place OpenGL's declarations come from. Desktop Mesa exports
// every core entry point through libOpenGL, so no loader is needed on this platform.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
