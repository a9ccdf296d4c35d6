/* Built as test-programs/not_curl/libcurl.so.4: a library that loads under libcurl's name but
 * has none of its functions, as a broken or foreign libcurl.so.4 on a player's machine would. */
int not_curl(void);

int not_curl(void)
{
    return 0;
}
