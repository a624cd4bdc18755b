#!/usr/bin/env bash
# A small app that uses only Resampler.convert, shrunk and obfuscated by
# ProGuard with the AAR's consumer rules (android/aar/proguard.txt), must
# load libzarvik_jni.so and print what the unshrunk app prints. The same app
# shrunk with the rule the AAR once had (-keepclasseswithmembernames, which
# lets the shrinker drop the natives the app does not call) must fail to
# load the library, or the test proves nothing.
#
#   shrunk-app.sh WORK JAR LIBRARY_DIR RULES JAVA_HOME PROGUARD
#
# Debian's ProGuard 6.2 reads class files up to Java 13, so the library
# classes it checks the app against are the Java 8 API from the JDK's
# ct.sym (the signatures behind javac --release 8), with their class-file
# version set to Java 8's.
set -euo pipefail
work="$1" jar="$2" libdir="$3" rules="$4" jdk="$5" proguard="$6"
here="$(cd "$(dirname "$0")" && pwd)"
rm -rf "$work"
mkdir -p "$work/classes"

"$jdk/bin/javac" --release 8 -Xlint:all,-options -Werror -cp "$jar" -d "$work/classes" "$here/app/ShrunkApp.java"
"$jdk/bin/jar" --create --file "$work/app.jar" -C "$work/classes" .

"$jdk/bin/java" "$here/app/Java8Library.java" "$jdk/lib/ct.sym" "$work/java8.jar"

shrink() {
    local rules_file="$1" out="$2"
    cat >"$work/config.pro" <<PRO
-injars $work/app.jar
-injars $jar(!META-INF/**)
-outjars $out
-libraryjars $work/java8.jar
-keep public class app.ShrunkApp { public static void main(java.lang.String[]); }
-include $rules_file
PRO
    "$proguard" @"$work/config.pro" >"$out.log" 2>&1 || { cat "$out.log"; return 1; }
}

run() { "$jdk/bin/java" -Xcheck:jni -Djava.library.path="$libdir" -cp "$1" app.ShrunkApp; }

expected="$(run "$work/app.jar:$jar")"
echo "unshrunk: $expected"

shrink "$rules" "$work/shrunk.jar"
classes="$("$jdk/bin/jar" --list --file "$work/shrunk.jar" | grep '\.class$' | tr '\n' ' ')"
echo "shrunk jar: $classes"
case " $classes " in
    *" org/zarvik/PullResampler.class "*) echo "FAIL: the shrinker kept PullResampler, which the app never uses"; exit 1 ;;
esac
got="$(run "$work/shrunk.jar")"
echo "shrunk:   $got"
[ "$got" = "$expected" ] || { echo "FAIL: the shrunk app printed something else"; exit 1; }

sed 's/-keepclasseswithmembers,/-keepclasseswithmembernames,/' "$rules" >"$work/old-rules.pro"
shrink "$work/old-rules.pro" "$work/broken.jar"
if out="$(run "$work/broken.jar" 2>&1)"; then
    echo "FAIL: the app shrunk with -keepclasseswithmembernames ran: $out"
    exit 1
fi
grep -q NoSuchMethodError <<<"$out" || { echo "FAIL: unexpected failure: $out"; exit 1; }
echo "with -keepclasseswithmembernames the shrunk app fails as expected: $(grep -m1 NoSuchMethodError <<<"$out")"
