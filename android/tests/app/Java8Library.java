import java.io.FileOutputStream;
import java.io.IOException;
import java.util.Enumeration;
import java.util.HashSet;
import java.util.Set;
import java.util.zip.ZipEntry;
import java.util.zip.ZipFile;
import java.util.zip.ZipOutputStream;

/**
 * Writes the Java 8 API as a jar of class files that an older ProGuard can
 * read: the signatures of the JDK's lib/ct.sym (what javac --release 8
 * compiles against), with the class-file version set to Java 8's (52).
 *
 *   java Java8Library.java JDK/lib/ct.sym OUT.jar
 */
public final class Java8Library {
    public static void main(String[] args) throws IOException {
        Set<String> seen = new HashSet<>();
        try (ZipFile sym = new ZipFile(args[0]);
                ZipOutputStream out = new ZipOutputStream(new FileOutputStream(args[1]))) {
            for (Enumeration<? extends ZipEntry> e = sym.entries(); e.hasMoreElements(); ) {
                ZipEntry entry = e.nextElement();
                // <releases>/<module>/<class>.sig; '8' among the release
                // letters marks a class of Java 8.
                String[] parts = entry.getName().split("/", 3);
                if (parts.length < 3 || parts[0].indexOf('8') < 0 || !parts[2].endsWith(".sig")) continue;
                String name = parts[2].substring(0, parts[2].length() - 4) + ".class";
                if (!seen.add(name)) continue;
                byte[] data = sym.getInputStream(entry).readAllBytes();
                data[6] = 0;
                data[7] = 52;
                out.putNextEntry(new ZipEntry(name));
                out.write(data);
                out.closeEntry();
            }
        }
        System.out.println("Java 8 library classes from ct.sym: " + seen.size());
    }
}
