/* Built as test-programs/curl_without_memory/libcurl.so.4: a libcurl that starts, makes
 * handles and takes options, but has no memory for a header list (curl_slist_append answers
 * NULL, as the real one does when it is out of memory). A transfer never begins. */
#include <stddef.h>

struct curl_slist;

static int handle;

int curl_global_init(long flags)
{
    (void)flags;
    return 0;
}

void* curl_easy_init(void)
{
    return &handle;
}

int curl_easy_setopt(void* curl, int option, ...)
{
    (void)curl;
    (void)option;
    return 0;
}

/* CURLE_FAILED_INIT: reached only if the client sent the request all the same. */
int curl_easy_perform(void* curl)
{
    (void)curl;
    return 2;
}

int curl_easy_getinfo(void* curl, int info, ...)
{
    (void)curl;
    (void)info;
    return 43; /* CURLE_BAD_FUNCTION_ARGUMENT: nothing to tell */
}

void curl_easy_cleanup(void* curl)
{
    (void)curl;
}

const char* curl_easy_strerror(int code)
{
    return code == 2 ? "the request was sent without its headers" : "no such information";
}

struct curl_slist* curl_slist_append(struct curl_slist* list, const char* line)
{
    (void)list;
    (void)line;
    return NULL;
}

void curl_slist_free_all(struct curl_slist* list)
{
    (void)list;
}
