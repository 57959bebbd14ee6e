<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE" sourcelanguage="en">
<context>
    <name>DesktopInspection</name>
    <message>
        <source>Inspect only: no page could be repaired.</source>
        <translation>Nur geprüft: keine Seite konnte repariert werden.</translation>
    </message>
    <message>
        <source>Inspect only: %1</source>
        <translation>Nur prüfen: %1</translation>
    </message>
    <message>
        <source>Its pages are inspected and the faulty ones shown, but none can be repaired: nothing is written to the file.</source>
        <translation>Die Seiten werden geprüft und die fehlerhaften angezeigt, aber keine kann repariert werden: in die Datei wird nichts geschrieben.</translation>
    </message>
</context>
<context>
    <name>ErrorMessage</name>
    <message>
        <source>Error %1:

%2</source>
        <translation>Fehler %1:

%2</translation>
    </message>
</context>
<context>
    <name>InspectChoice</name>
    <message>
        <source>Choose a layout file in the list, or type its name.</source>
        <translation>Wählen Sie eine Tastenbelegungsdatei in der Liste aus oder geben Sie ihren Namen ein.</translation>
    </message>
    <message>
        <source>There is no layout file &apos;%1&apos;.</source>
        <translation>Die Tastenbelegungsdatei „%1“ gibt es nicht.</translation>
    </message>
    <message>
        <source>There is no layout file &apos;%1&apos; in this folder.</source>
        <translation>In diesem Ordner gibt es keine Tastenbelegungsdatei „%1“.</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is no longer in this folder.</source>
        <translation>„%1“ ist nicht mehr in diesem Ordner.</translation>
    </message>
</context>
<context>
    <name>OutputDialog</name>
    <message>
        <source>%1 cannot be written: %2. Choose another name.</source>
        <translation>%1 kann nicht geschrieben werden: %2. Wählen Sie einen anderen Namen.</translation>
    </message>
</context>
<context>
    <name>PrinterCheck</name>
    <message>
        <source>No printer is installed, so nothing can be printed. Add a printer in the system&apos;s settings and try again, or %1.</source>
        <translation>Es ist kein Drucker eingerichtet, daher kann nichts gedruckt werden. Richten Sie in den Systemeinstellungen einen Drucker ein und versuchen Sie es erneut, oder %1.</translation>
    </message>
</context>
<context>
    <name>ProgramStarter</name>
    <message>
        <source>It ended abnormally.</source>
        <translation>Es wurde unerwartet beendet.</translation>
    </message>
    <message>
        <source>It ended with exit status %1.</source>
        <translation>Es wurde mit dem Rückgabewert %1 beendet.</translation>
    </message>
</context>
<context>
    <name>Start</name>
    <message>
        <source>Cannot open %1: there is no such file or folder.</source>
        <translation>%1 kann nicht geöffnet werden: diese Datei oder diesen Ordner gibt es nicht.</translation>
    </message>
</context>
<context>
    <name>SysInfo</name>
    <message>
        <source>System Information Is Unavailable At This Time</source>
        <translation>Die Systeminformationen sind derzeit nicht verfügbar</translation>
    </message>
</context>
<context>
    <name>frmAbout</name>
    <message>
        <source>About</source>
        <translation>Info</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>App Description</source>
        <translation>Programmbeschreibung</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>&amp;System Info...</source>
        <translation>&amp;Systeminfo...</translation>
    </message>
    <message>
        <source>Version %1.%2.%3</source>
        <translation>Version %1.%2.%3</translation>
    </message>
    <message>
        <source>About %1</source>
        <translation>Info über %1</translation>
    </message>
    <message>
        <source>To report any errors or suggest any improvements, please send e-mail to:</source>
        <translation>Fehler melden oder Verbesserungen vorschlagen können Sie per E-Mail an:</translation>
    </message>
    <message>
        <source>System Info</source>
        <translation>Systeminfo</translation>
    </message>
    <message>
        <source>Starts the system&apos;s own information program</source>
        <translation>Startet das Informationsprogramm des Systems</translation>
    </message>
</context>
<context>
    <name>frmDialog</name>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
    <message>
        <source>&amp;Program Info</source>
        <translation>&amp;Programminformationen</translation>
    </message>
    <message>
        <source>&amp;About</source>
        <translation>&amp;Info</translation>
    </message>
    <message>
        <source>KPX Files in Selected Directory:</source>
        <translation>KPX-Dateien im gewählten Ordner:</translation>
    </message>
    <message>
        <source>File to Inspect/Repair:</source>
        <translation>Zu prüfende/reparierende Datei:</translation>
    </message>
    <message>
        <source>&amp;Inspect</source>
        <translation>&amp;Prüfen</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>&amp;Beenden</translation>
    </message>
    <message>
        <source>The read-me cannot be shown: %1 could not be started to open %2.</source>
        <translation>Die Liesmich-Datei kann nicht angezeigt werden: %1 konnte zum Öffnen von %2 nicht gestartet werden.</translation>
    </message>
    <message>
        <source>The read-me cannot be shown: %1 could not open %2.</source>
        <translation>Die Liesmich-Datei kann nicht angezeigt werden: %1 konnte %2 nicht öffnen.</translation>
    </message>
    <message>
        <source>Drive</source>
        <translation>Laufwerk</translation>
    </message>
    <message>
        <source>Folders</source>
        <translation>Ordner</translation>
    </message>
    <message>
        <source>The folder whose layout files are listed</source>
        <translation>Der Ordner, dessen Tastenbelegungsdateien aufgelistet werden</translation>
    </message>
    <message>
        <source>KPX files in the selected folder</source>
        <translation>KPX-Dateien im gewählten Ordner</translation>
    </message>
    <message>
        <source>File to inspect or repair</source>
        <translation>Zu prüfende oder zu reparierende Datei</translation>
    </message>
    <message>
        <source>Inspect</source>
        <translation>Prüfen</translation>
    </message>
    <message>
        <source>Inspects the chosen layout file and offers to repair each faulty page</source>
        <translation>Prüft die gewählte Tastenbelegungsdatei und bietet an, jede fehlerhafte Seite zu reparieren</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>Why Inspect is not available</source>
        <translation>Warum Prüfen nicht verfügbar ist</translation>
    </message>
</context>
<context>
    <name>frmLayout</name>
    <message>
        <source>Button Layout</source>
        <translation>Tastenbelegung</translation>
    </message>
    <message>
        <source>Valid Button</source>
        <translation>Gültige Taste</translation>
    </message>
    <message>
        <source>Duplicate Button</source>
        <translation>Doppelte Taste</translation>
    </message>
    <message>
        <source>Invalid Button</source>
        <translation>Ungültige Taste</translation>
    </message>
    <message>
        <source>&amp;Repair</source>
        <translation>&amp;Reparieren</translation>
    </message>
    <message>
        <source>&amp;OK</source>
        <translation>&amp;OK</translation>
    </message>
    <message>
        <source>&amp;Skip</source>
        <translation>&amp;Überspringen</translation>
    </message>
    <message>
        <source>&amp;Details...</source>
        <translation>&amp;Details...</translation>
    </message>
    <message>
        <source>of</source>
        <comment>Faulty page 1 of 6</comment>
        <translation>von</translation>
    </message>
    <message>
        <source>Faulty page %1 of %2</source>
        <translation>Fehlerhafte Seite %1 von %2</translation>
    </message>
    <message>
        <source>Inspect only</source>
        <translation>Nur prüfen</translation>
    </message>
    <message>
        <source>An index of the file is damaged. Rebuild the file&apos;s indexes from its rows now? The rows are not changed, and the page&apos;s repair is then tried again.</source>
        <translation>Ein Index der Datei ist beschädigt. Die Indizes der Datei jetzt aus ihren Zeilen neu aufbauen? Die Zeilen bleiben unverändert, danach wird die Reparatur der Seite erneut versucht.</translation>
    </message>
    <message>
        <source>Stop the inspection?</source>
        <translation>Prüfung abbrechen?</translation>
    </message>
    <message>
        <source>The pages after this one are not inspected. What was repaired stays repaired.</source>
        <translation>Die folgenden Seiten werden nicht geprüft. Was bereits repariert wurde, bleibt repariert.</translation>
    </message>
    <message>
        <source>This page contains invalid and/or duplicate buttons.<byte value="xd"/><byte value="xd"/>Would you like to repair it?</source>
        <translation>Diese Seite enthält ungültige und/oder doppelte Tasten.<byte value="xd"/><byte value="xd"/>Möchten Sie sie reparieren?</translation>
    </message>
    <message>
        <source>This page contains invalid and/or duplicate buttons.  Would you like to repair it?</source>
        <translation>Diese Seite enthält ungültige und/oder doppelte Tasten.  Möchten Sie sie reparieren?</translation>
    </message>
    <message>
        <source>Page Repaired Successfully!<byte value="xd"/><byte value="xd"/>You will need to re-learn the indicated buttons.  To print this picture, press Alt-PrintScreen on your keyboard, paste the image into Wordpad using Ctrl-V, and print the document.</source>
        <translation>Seite erfolgreich repariert!<byte value="xd"/><byte value="xd"/>Die markierten Tasten müssen neu angelernt werden.  Um dieses Bild zu drucken, drücken Sie Alt+Druck, fügen Sie das Bild mit Strg+V in WordPad ein und drucken Sie das Dokument.</translation>
    </message>
    <message>
        <source>Unable to repair page.  Click OK to continue.</source>
        <translation>Die Seite kann nicht repariert werden.  Klicken Sie auf OK, um fortzufahren.</translation>
    </message>
    <message numerus="yes">
        <source>The page has %n faulty button(s)</source>
        <translation>
            <numerusform>Die Seite hat %n fehlerhafte Taste</numerusform>
            <numerusform>Die Seite hat %n fehlerhafte Tasten</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 but only %n free key slot(s) (odd keys 7 to 35 that no valid button holds). Nothing was written.</source>
        <translation>
            <numerusform>%1, aber nur %n freien Tastenplatz (ungerade Tastencodes 7 bis 35, die keine gültige Taste belegt). Es wurde nichts geschrieben.</numerusform>
            <numerusform>%1, aber nur %n freie Tastenplätze (ungerade Tastencodes 7 bis 35, die keine gültige Taste belegt). Es wurde nichts geschrieben.</numerusform>
        </translation>
    </message>
    <message>
        <source>Page drawing</source>
        <translation>Seitenzeichnung</translation>
    </message>
    <message>
        <source>The page&apos;s buttons to scale; the arrow keys move from button to button.</source>
        <translation>Die Tasten der Seite maßstabsgetreu; die Pfeiltasten springen von Taste zu Taste.</translation>
    </message>
    <message>
        <source>Colour of a valid button</source>
        <translation>Farbe einer gültigen Taste</translation>
    </message>
    <message>
        <source>Colour of a duplicate button</source>
        <translation>Farbe einer doppelt belegten Taste</translation>
    </message>
    <message>
        <source>Colour of an invalid button</source>
        <translation>Farbe einer ungültigen Taste</translation>
    </message>
    <message>
        <source>The layout file and where the page stands in the run</source>
        <translation>Die Tastenbelegungsdatei und die Stelle der Seite im Prüflauf</translation>
    </message>
    <message>
        <source>Repair</source>
        <translation>Reparieren</translation>
    </message>
    <message>
        <source>Gives the page&apos;s faulty buttons free keys and writes them to the file</source>
        <translation>Gibt den fehlerhaften Tasten der Seite freie Tastencodes und schreibt sie in die Datei</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Closes the view and goes on with the next page</source>
        <translation>Schließt die Ansicht und fährt mit der nächsten Seite fort</translation>
    </message>
    <message>
        <source>Skip</source>
        <translation>Überspringen</translation>
    </message>
    <message>
        <source>Leaves the page as it is and goes on</source>
        <translation>Lässt die Seite unverändert und fährt fort</translation>
    </message>
    <message>
        <source>Details</source>
        <translation>Details</translation>
    </message>
    <message>
        <source>Lists the buttons the repair gave new keys</source>
        <translation>Listet die Tasten auf, denen die Reparatur neue Tastencodes gegeben hat</translation>
    </message>
</context>
<context>
    <name>review::PagePicture</name>
    <message>
        <source>(none)</source>
        <translation>(keiner)</translation>
    </message>
    <message>
        <source>%1
Key: %2</source>
        <translation>%1
Tastencode: %2</translation>
    </message>
    <message>
        <source>&amp;Copy Picture</source>
        <translation>Bild &amp;kopieren</translation>
    </message>
    <message>
        <source>&amp;Save Picture As...</source>
        <translation>Bild &amp;speichern unter...</translation>
    </message>
    <message>
        <source>&amp;Print...</source>
        <translation>&amp;Drucken...</translation>
    </message>
    <message>
        <source>The picture could not be saved as %1: %2</source>
        <translation>Das Bild konnte nicht als %1 gespeichert werden: %2</translation>
    </message>
    <message>
        <source>Save Picture As</source>
        <translation>Bild speichern unter</translation>
    </message>
    <message>
        <source>PNG images (*.png)</source>
        <translation>PNG-Bilder (*.png)</translation>
    </message>
    <message>
        <source>use Save Picture As... to keep the picture</source>
        <translation>sichern Sie das Bild mit „Bild speichern unter...“</translation>
    </message>
    <message>
        <source>Page drawing</source>
        <translation>Seitenzeichnung</translation>
    </message>
    <message>
        <source>The page&apos;s buttons to scale; the arrow keys move from button to button.</source>
        <translation>Die Tasten der Seite maßstabsgetreu; die Pfeiltasten springen von Taste zu Taste.</translation>
    </message>
</context>
<context>
    <name>review::RepairDetails</name>
    <message>
        <source>Re-keyed Buttons</source>
        <translation>Neu codierte Tasten</translation>
    </message>
    <message>
        <source>Button</source>
        <translation>Taste</translation>
    </message>
    <message>
        <source>Old Key</source>
        <translation>Alter Tastencode</translation>
    </message>
    <message>
        <source>New Key</source>
        <translation>Neuer Tastencode</translation>
    </message>
    <message>
        <source>&amp;Save Report...</source>
        <translation>Bericht &amp;speichern...</translation>
    </message>
    <message>
        <source>&amp;Print Report...</source>
        <translation>Bericht &amp;drucken...</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>S&amp;chließen</translation>
    </message>
    <message>
        <source>The report could not be saved as %1: %2</source>
        <translation>Der Bericht konnte nicht als %1 gespeichert werden: %2</translation>
    </message>
    <message>
        <source>Save Report</source>
        <translation>Bericht speichern</translation>
    </message>
    <message>
        <source>PDF documents (*.pdf)</source>
        <translation>PDF-Dokumente (*.pdf)</translation>
    </message>
    <message>
        <source>use Save Report... to keep the report as a PDF</source>
        <translation>sichern Sie den Bericht mit „Bericht speichern...“ als PDF</translation>
    </message>
    <message>
        <source>Re-keyed buttons</source>
        <translation>Neu belegte Tasten</translation>
    </message>
    <message>
        <source>Each button the repair gave a new key: its old and new key</source>
        <translation>Jede Taste, der die Reparatur einen neuen Tastencode gegeben hat: ihr alter und neuer Tastencode</translation>
    </message>
</context>
</TS>
