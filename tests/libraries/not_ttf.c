/* Built as test-programs/not_ttf/libSDL2_ttf-2.0.so.0: a library that loads under SDL_ttf's name
 * but has none of its functions, as a broken or foreign copy on a player's machine would. */
int not_ttf(void);

int not_ttf(void)
{
    return 0;
}
