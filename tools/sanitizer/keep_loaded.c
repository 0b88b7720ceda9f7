/* Preloaded by the sanitizer mode: libraries are never unloaded, so the leak check at exit can still
   name the graphics driver's libraries that keep allocations until they are unloaded (the suppression
   file lists only those). Everything else about loading is untouched. */
int dlclose(void* handle) {
    (void)handle;
    return 0;
}
