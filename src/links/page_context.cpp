/*
 * The global PageContext, starting with no site root and nothing open.
 */
#include "links/page_context.h"

PageContext g_page_context;
