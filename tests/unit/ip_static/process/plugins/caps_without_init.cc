// A capability plug-in that exports nothing the route process looks for.
extern "C" int ip_static_pd_unrelated_symbol(void)
{
    return 0;
}
