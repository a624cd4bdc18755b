/* An empty shared object, linked like the library: whatever it holds in its
 * writable sections or needs from outside is the toolchain's own. */
typedef int zarvik_probe_nothing;
