/* Reference harness: performs free-format read statements on unit 5 through
 * the f2c run-time library and prints what each statement left in its items.
 *
 * Usage: f2c_read_harness STATEMENTS
 * STATEMENTS is a comma-separated list of item lists; each item is
 * 'i' (count), 'd' (double) or 'c' (79-character name). Items keep their
 * values from one statement to the next, starting at 0, 0.0 and blanks.
 * After each statement one line per item is printed and stdout flushed, so
 * that a fatal report on stderr follows everything read before it. */
#include <f2c.h>
#include <stdio.h>
#include <string.h>

extern int xargc;
extern char **xargv;

extern integer s_rsle(cilist *), do_lio(integer *, integer *, char *, ftnlen), e_rsle(void);

enum { name_len = 79, max_items = 16 };

int MAIN__(void)
{
    integer counts[max_items] = {0};
    doublereal doubles[max_items] = {0};
    char names[max_items][name_len];
    integer type_int = 3, type_double = 5, type_char = 9, one = 1;
    cilist io = {0, 5, 0, 0, 0};
    const char *p;

    memset(names, ' ', sizeof names);
    if (xargc < 2)
        return 2;
    p = xargv[1];
    while (*p) {
        const char *start = p;
        int k = 0;
        s_rsle(&io);
        for (; *p && *p != ','; ++p, ++k) {
            if (*p == 'i')
                do_lio(&type_int, &one, (char *)&counts[k], (ftnlen)sizeof(integer));
            else if (*p == 'd')
                do_lio(&type_double, &one, (char *)&doubles[k], (ftnlen)sizeof(doublereal));
            else
                do_lio(&type_char, &one, names[k], (ftnlen)name_len);
        }
        e_rsle();
        for (k = 0; start + k < p; ++k) {
            unsigned long long bits;
            switch (start[k]) {
            case 'i': printf("i %d\n", (int)counts[k]); break;
            case 'd': memcpy(&bits, &doubles[k], sizeof bits); printf("d %016llx\n", bits); break;
            default: printf("c [%.*s]\n", name_len, names[k]); break;
            }
        }
        fflush(stdout);
        if (*p == ',')
            ++p;
    }
    return 0;
}
