package app.morvane;

import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.net.URL;
import java.net.URLClassLoader;
import java.nio.charset.StandardCharsets;
import java.nio.file.FileVisitResult;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.SimpleFileVisitor;
import java.nio.file.attribute.BasicFileAttributes;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/**
 * Runs the client installation of an older Forge installer without its
 * window, optionally under a version id chosen by the launcher. Prints the
 * result as a last line "true" or "false".
 */
public final class Bootstrap {
    private static final String INSTALLER = "net.minecraftforge.installer.";

    private Bootstrap() {
    }

    public static void main(String[] args) {
        if (args.length < 1 || args.length > 2) {
            System.err.println("Usage: bootstrapper <minecraft-dir> [target-version-id]");
            System.exit(1);
            return;
        }
        try {
            File directory = new File(args[0]);
            boolean result = args.length == 2 ? installWithCustomVersionId(directory, args[1]) : install(directory);
            System.out.println(result);
        } catch (Throwable failure) {
            failure.printStackTrace();
            System.out.println("false");
            System.exit(1);
        }
    }

    static boolean install(File directory) throws Exception {
        return runClientInstall(Bootstrap.class.getClassLoader(), directory);
    }

    static boolean installWithCustomVersionId(File directory, String id) throws Exception {
        File patched = createPatchedProfileDir(id);
        deleteRecursivelyOnShutdown(patched);
        Class<?> versionInfo = Class.forName(INSTALLER + "VersionInfo", true, Bootstrap.class.getClassLoader());
        URL installer = versionInfo.getProtectionDomain().getCodeSource().getLocation();
        // No parent: the installer's classes load afresh and find the patched
        // install_profile.json before the one inside the installer.
        URLClassLoader loader = new URLClassLoader(new URL[] {patched.toURI().toURL(), installer}, null);
        try {
            return runClientInstall(loader, directory);
        } finally {
            loader.close();
        }
    }

    private static boolean runClientInstall(ClassLoader loader, File directory) throws Exception {
        Class<?> clientInstall = Class.forName(INSTALLER + "ClientInstall", true, loader);
        Object action = clientInstall.getConstructor().newInstance();
        Class.forName(INSTALLER + "ServerInstall", true, loader).getField("headless").setBoolean(null, true);
        Object everything = Class.forName("com.google.common.base.Predicates", true, loader)
                .getMethod("alwaysTrue").invoke(null);
        return (Boolean) findRunMethod(clientInstall).invoke(action, directory, everything);
    }

    static Method findRunMethod(Class<?> type) {
        for (Method method : type.getMethods()) {
            Class<?>[] parameters = method.getParameterTypes();
            if (method.getName().equals("run") && parameters.length == 2 && parameters[0] == File.class
                    && !method.isBridge() && Modifier.isPublic(method.getModifiers())) {
                return method;
            }
        }
        throw new IllegalStateException("ClientInstall.run(File, Predicate) not found");
    }

    static File createPatchedProfileDir(String id) throws IOException {
        String profile = readResourceAsString("/install_profile.json");
        profile = rewriteStringField(profile, "install", "target", id);
        profile = rewriteStringField(profile, "versionInfo", "id", id);
        File folder = Files.createTempDirectory("tovel-forge-profile").toFile();
        Files.write(new File(folder, "install_profile.json").toPath(), profile.getBytes(StandardCharsets.UTF_8));
        return folder;
    }

    static String rewriteStringField(String text, String section, String field, String value) {
        int start = text.indexOf("\"" + section + "\"");
        if (start < 0) {
            throw new IllegalStateException("Section \"" + section + "\" not found in install_profile.json");
        }
        Pattern pattern = Pattern.compile("\"" + Pattern.quote(field) + "\"\\s*:\\s*\"[^\"]*\"");
        Matcher matcher = pattern.matcher(text);
        if (!matcher.find(start)) {
            throw new IllegalStateException("Field \"" + field + "\" not found in section \"" + section + "\"");
        }
        int from = matcher.start();
        int to = matcher.end();
        if (matcher.find()) {
            throw new IllegalStateException(
                    "Multiple candidates for field \"" + field + "\" in section \"" + section + "\"");
        }
        return text.substring(0, from) + "\"" + field + "\": \"" + value + "\"" + text.substring(to);
    }

    static String readResourceAsString(String path) throws IOException {
        InputStream in = Bootstrap.class.getResourceAsStream(path);
        if (in == null) {
            throw new IOException(path + " not found on the classpath");
        }
        try {
            ByteArrayOutputStream bytes = new ByteArrayOutputStream();
            byte[] buffer = new byte[8192];
            int n;
            while ((n = in.read(buffer)) > 0) {
                bytes.write(buffer, 0, n);
            }
            return new String(bytes.toByteArray(), StandardCharsets.UTF_8);
        } finally {
            in.close();
        }
    }

    static void deleteRecursivelyOnShutdown(final File folder) {
        Runtime.getRuntime().addShutdownHook(new Thread(() -> {
            try {
                Files.walkFileTree(folder.toPath(), new SimpleFileVisitor<Path>() {
                    @Override
                    public FileVisitResult visitFile(Path file, BasicFileAttributes attributes) throws IOException {
                        Files.deleteIfExists(file);
                        return FileVisitResult.CONTINUE;
                    }

                    @Override
                    public FileVisitResult visitFileFailed(Path file, IOException failure) {
                        return FileVisitResult.CONTINUE;
                    }

                    @Override
                    public FileVisitResult postVisitDirectory(Path dir, IOException failure) throws IOException {
                        Files.deleteIfExists(dir);
                        return FileVisitResult.CONTINUE;
                    }
                });
            } catch (IOException ignored) {
                // Best effort: the system's temporary folder is cleared anyway.
            }
        }));
    }
}
