package fake;

import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/** What a fake installer does, read from resources the test puts into its jar. */
public final class Script {
    private Script() {
    }

    /** A resource of the jar that loaded `owner`, or null. */
    public static String resource(Class<?> owner, String path) throws IOException {
        InputStream in = owner.getResourceAsStream(path);
        if (in == null) {
            return null;
        }
        try {
            ByteArrayOutputStream out = new ByteArrayOutputStream();
            byte[] buffer = new byte[8192];
            int n;
            while ((n = in.read(buffer)) > 0) {
                out.write(buffer, 0, n);
            }
            return new String(out.toByteArray(), StandardCharsets.UTF_8);
        } finally {
            in.close();
        }
    }

    public static String[] lines(Class<?> owner) throws IOException {
        String text = resource(owner, "/fake/lines.txt");
        return text == null ? new String[0] : text.split("\n", -1);
    }

    public static String setting(Class<?> owner, String name, String otherwise) throws IOException {
        String text = resource(owner, "/fake/" + name);
        return text == null ? otherwise : text.trim();
    }

    /** Waits as long as fake/pause.txt says (milliseconds), standing for a slow installer. */
    public static void pause(Class<?> owner) throws Exception {
        Thread.sleep(Long.parseLong(setting(owner, "pause.txt", "0")));
    }

    /** Writes the jar's fake/version.json into versions/<id>/, under `id` when given, else its own. */
    public static void installVersion(Class<?> owner, File root, String id) throws IOException {
        String json = resource(owner, "/fake/version.json");
        if (json == null) {
            return;
        }
        Matcher own = Pattern.compile("\"id\"\\s*:\\s*\"([^\"]*)\"").matcher(json);
        if (!own.find()) {
            throw new IOException("version.json has no id");
        }
        if (id == null) {
            id = own.group(1);
        } else {
            json = json.substring(0, own.start()) + "\"id\": \"" + id + "\"" + json.substring(own.end());
        }
        File folder = new File(new File(root, "versions"), id);
        folder.mkdirs();
        Files.write(new File(folder, id + ".json").toPath(), json.getBytes(StandardCharsets.UTF_8));
    }
}
