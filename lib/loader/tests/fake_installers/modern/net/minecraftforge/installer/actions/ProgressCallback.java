package net.minecraftforge.installer.actions;

import java.io.IOException;
import java.io.OutputStream;
import java.io.UncheckedIOException;
import java.nio.charset.StandardCharsets;

public interface ProgressCallback {
    void message(String text);

    static ProgressCallback withOutputs(OutputStream... outputs) {
        return text -> {
            for (OutputStream out : outputs) {
                try {
                    out.write((text + "\n").getBytes(StandardCharsets.UTF_8));
                    out.flush();
                } catch (IOException e) {
                    throw new UncheckedIOException(e);
                }
            }
        };
    }
}
